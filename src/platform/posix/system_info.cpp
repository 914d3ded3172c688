// System information on Linux: uname and /etc/os-release, sysinfo and /proc/meminfo, and the
// census of /proc/self/maps. Linux has no GDI or USER objects.
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/posix/maps_census.h"
#include "platform/system_info.h"
#include "platform/text.h"

namespace tessel::platform {
namespace {

// The top of the user address space of x86-64 with four-level page tables (47 bits less the
// guard page), and with five levels (56 bits), which the kernel uses for a process only when
// it maps something above the 47-bit line.
constexpr std::uint64_t kUserTop47 = 0x00007ffffffff000ull;
constexpr std::uint64_t kUserTop56 = 0x00fffffffffff000ull;

std::string read_maps() {
  std::string maps;
  if (!read_file(L"/proc/self/maps", maps)) maps.clear();
  return maps;
}

// The value of `key` in an os-release file: KEY=value, KEY="value" or KEY='value'.
std::string os_release_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
      continue;
    std::string_view value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return {};
}

// A /proc/meminfo field in bytes ("MemAvailable:   123456 kB"); false when it is missing.
bool meminfo_bytes(std::string_view text, std::string_view key, std::uint64_t& out) {
  std::size_t at = 0;
  while ((at = text.find(key, at)) != std::string_view::npos) {
    if ((at == 0 || text[at - 1] == '\n') && at + key.size() < text.size() &&
        text[at + key.size()] == ':')
      break;
    at += key.size();
  }
  if (at == std::string_view::npos) return false;
  std::size_t i = at + key.size() + 1;
  while (i < text.size() && text[i] == ' ') ++i;
  std::uint64_t value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    digits = true;
  }
  if (!digits) return false;
  out = value * 1024;
  return true;
}

std::uint64_t user_address_top(std::string_view maps) {
  // Anything mapped above the 47-bit line and below the kernel's half (vsyscall lives there)
  // means the larger address space.
  std::uint64_t top = kUserTop47;
  while (!maps.empty()) {
    std::size_t eol = maps.find('\n');
    std::string_view line = maps.substr(0, eol);
    maps.remove_prefix(eol == std::string_view::npos ? maps.size() : eol + 1);
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < line.size() && i < 16; ++i) {
      char c = line[i];
      if (c >= '0' && c <= '9') start = start << 4 | static_cast<std::uint64_t>(c - '0');
      else if (c >= 'a' && c <= 'f') start = start << 4 | static_cast<std::uint64_t>(c - 'a' + 10);
      else break;
    }
    if (start > kUserTop47 && start < kUserTop56) top = kUserTop56;
  }
  return top;
}

}  // namespace

bool get_version_ex(WindowsVersion&) { return false; }
bool rtl_get_version(WindowsVersion&) { return false; }

bool unix_release(UnixRelease& out) {
  utsname names{};
  if (::uname(&names) != 0) return false;
  out.system = from_utf8(names.sysname);
  out.release = from_utf8(names.release);
  out.version = from_utf8(names.version);
  out.machine = from_utf8(names.machine);
  std::string text;
  if (read_file(L"/etc/os-release", text) || read_file(L"/usr/lib/os-release", text))
    out.distribution = from_utf8(os_release_value(text, "PRETTY_NAME"));
  else
    out.distribution.clear();
  return true;
}

bool memory_status(MemoryStatus& out) {
  struct sysinfo info{};
  if (::sysinfo(&info) != 0) return false;
  std::uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
  out.total_physical = static_cast<std::uint64_t>(info.totalram) * unit;
  std::string meminfo;
  if (!read_file(L"/proc/meminfo", meminfo) ||
      !meminfo_bytes(meminfo, "MemAvailable", out.available_physical))
    out.available_physical = (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * unit;

  std::string maps = read_maps();
  std::uint64_t top = user_address_top(maps);
  std::uint64_t used = mapped_bytes(maps, top);
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < top)
    top = limit.rlim_cur;
  out.total_virtual = top;
  out.available_virtual = used < top ? top - used : 0;
  return true;
}

std::uint64_t census_limit() { return user_address_top(read_maps()); }

AddressCensus address_census() {
  std::string maps = read_maps();
  return census_of_maps(maps, user_address_top(maps));
}

GuiResources gui_resources() { return {}; }

}  // namespace tessel::platform
