// System information over Win32: GetVersionExW and ntdll's RtlGetVersion, GlobalMemoryStatusEx,
// a VirtualQuery walk of the address space and GetGuiResources.
#include "platform/system_info.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {

void copy_record(const OSVERSIONINFOEXW& info, WindowsVersion& out) {
  out.major = info.dwMajorVersion;
  out.minor = info.dwMinorVersion;
  out.build = info.dwBuildNumber;
  out.platform_id = info.dwPlatformId;
  out.product_type = info.wProductType;
  std::size_t n = 0;
  // The array's length bounds the scan, so text that fills it without a terminator is not read
  // past its end.
  while (n < sizeof info.szCSDVersion / sizeof info.szCSDVersion[0] && info.szCSDVersion[n] != 0)
    ++n;
  out.service_pack.assign(info.szCSDVersion, n);
}

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);

}  // namespace

bool get_version_ex(WindowsVersion& out) {
  OSVERSIONINFOEXW info{};
  // The size field tells Windows which structure it was given; the extended size is what makes it
  // fill in the product type.
  info.dwOSVersionInfoSize = sizeof info;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return false;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  copy_record(info, out);
  return true;
}

// Looks the function up at run time, so a missing export yields false rather than a failure to
// load the program. `out` is written only on success.
bool rtl_get_version(WindowsVersion& out) {
  HMODULE ntdll = LoadLibraryW(L"ntdll.DLL");
  if (ntdll == nullptr) return false;
  bool ok = false;
  auto fn = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (fn != nullptr) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // This call returns an NTSTATUS, where zero means success, the reverse of the BOOL that
    // GetVersionExW returns.
    if (fn(&info) == 0) {
      copy_record(info, out);
      ok = true;
    }
  }
  // Balances LoadLibraryW on both outcomes of the lookup; `fn` must not be called after it.
  FreeLibrary(ntdll);
  return ok;
}

bool unix_release(UnixRelease&) { return false; }

bool memory_status(MemoryStatus& out) {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the length is set beforehand.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return false;
  out.total_physical = status.ullTotalPhys;
  out.available_physical = status.ullAvailPhys;
  out.total_virtual = status.ullTotalVirtual;
  out.available_virtual = status.ullAvailVirtual;
  return true;
}

std::uint64_t census_limit() { return 0x80000000000ull; }

// Steps from region to region, as each VirtualQuery describes a run of pages with the same
// attributes. The walk ends at the limit or at the first address the query refuses, and the totals
// gathered so far are returned.
AddressCensus address_census() {
  AddressCensus census;
  const std::uint64_t limit = census_limit();
  std::uint64_t address = 0;
  while (address < limit) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &info,
                     sizeof info) == 0)
      break;
    std::uint64_t size = info.RegionSize;
    // Adds the region to one of three counters by its type. The committed and reserved branches
    // pass their own sets; free regions have no type and go only into their total.
    auto by_type = [&](std::uint64_t& image, std::uint64_t& mapped, std::uint64_t& priv) {
      if (info.Type == MEM_IMAGE) image += size;
      else if (info.Type == MEM_MAPPED) mapped += size;
      else if (info.Type == MEM_PRIVATE) priv += size;
    };
    if (info.State == MEM_COMMIT) {
      census.committed += size;
      by_type(census.committed_image, census.committed_mapped, census.committed_private);
    } else if (info.State == MEM_RESERVE) {
      census.reserved += size;
      by_type(census.reserved_image, census.reserved_mapped, census.reserved_private);
    } else if (info.State == MEM_FREE) {
      census.free += size;
    }
    // A region reaches from its base, which may lie below the address asked about.
    std::uint64_t next = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + size;
    // Without forward progress, such as when the sum wraps around, the loop would never end.
    // Normally a base of 0x10000 and a size of 0x3000 lead to 0x13000.
    if (next <= address) break;
    address = next;
  }
  return census;
}

GuiResources gui_resources() {
  HANDLE process = GetCurrentProcess();
  return GuiResources{GetGuiResources(process, GR_GDIOBJECTS),
                      GetGuiResources(process, GR_USEROBJECTS)};
}

}  // namespace tessel::platform
