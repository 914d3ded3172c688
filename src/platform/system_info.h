// What the crash report tells about the machine and the process: the operating system, the
// memory figures, the address-space census and the GUI handle counts.
#pragma once

#include <cstdint>
#include <string>

namespace tessel::platform {

// Windows' extended version record, as GetVersionExW and RtlGetVersion fill it.
struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platform_id = 0;  // 2: VER_PLATFORM_WIN32_NT
  std::uint8_t product_type = 0;  // 1: VER_NT_WORKSTATION
  std::wstring service_pack;
};

// Asks Windows for its version. Both are false where there is no Windows (POSIX).
bool get_version_ex(WindowsVersion& out);   // GetVersionExW
bool rtl_get_version(WindowsVersion& out);  // ntdll's RtlGetVersion, looked up at run time

// A Unix system's names: uname's fields and PRETTY_NAME of /etc/os-release (empty when the
// file or the key is missing). False where uname is unavailable (Windows) or fails.
struct UnixRelease {
  std::wstring system;   // "Linux"
  std::wstring release;  // "6.1.0-18-amd64"
  std::wstring version;  // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
  std::wstring machine;  // "x86_64"
  std::wstring distribution;  // "Debian GNU/Linux 12 (bookworm)"
};
bool unix_release(UnixRelease& out);

// Bytes of physical memory and of the process's virtual address space. On POSIX: sysinfo's
// total, /proc/meminfo's MemAvailable, the user address space (or RLIMIT_AS when lower) and
// what of it no mapping uses.
struct MemoryStatus {
  std::uint64_t total_physical = 0;
  std::uint64_t available_physical = 0;
  std::uint64_t total_virtual = 0;
  std::uint64_t available_virtual = 0;
};
bool memory_status(MemoryStatus& out);

// Byte counts of the process's address space by state and kind, from address 0 up to
// census_limit(). On POSIX: image = mappings of loaded modules, mapped = other file mappings,
// private = anonymous memory, reserved = inaccessible mappings, free = the gaps.
struct AddressCensus {
  std::uint64_t committed = 0;
  std::uint64_t committed_image = 0;
  std::uint64_t committed_mapped = 0;
  std::uint64_t committed_private = 0;
  std::uint64_t reserved = 0;
  std::uint64_t reserved_image = 0;
  std::uint64_t reserved_mapped = 0;
  std::uint64_t reserved_private = 0;
  std::uint64_t free = 0;
  std::uint64_t total() const { return committed + reserved + free; }
};
// The census stops at this address: 8 TiB on Windows, where the process's own allocations
// live; the end of the user address space on POSIX, whose mappings sit near its top.
std::uint64_t census_limit();
// A census that cannot be completed holds what was counted before the failure.
AddressCensus address_census();

// The process's GDI and USER object counts (0 and 0 where the system has no such objects).
struct GuiResources {
  std::uint32_t gdi = 0;
  std::uint32_t user = 0;
};
GuiResources gui_resources();

}  // namespace tessel::platform
