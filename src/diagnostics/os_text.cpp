// Naming the operating system: Windows by its version record and two build tables, Unix by
// uname and os-release.
#include "diagnostics/os_text.h"

#include <tessel/cstring.h>

#include <iterator>

namespace tessel::diagnostics {
namespace {

// Builds a one-line description of the operating system. os_text tries the Unix release first and
// takes the Windows path when that query fails. The Windows path fetches a version record, swaps
// in a second answer where the first is doubtful, and only then derives the name and prints the
// numbers, so both come from the same record. The build tables matter only for version 10.0, where
// the version number alone does not tell releases apart.
constexpr std::uint32_t kPlatformWin32Nt = 2;
constexpr std::uint8_t kWorkstation = 1;

struct BuildName {
  std::uint32_t build;
  const wchar_t* name;
};

// Windows 11 also reports version 10.0, so only the build separates it from Windows 10: 19045 is
// still 10, 22000 is 11. A release without a row here gets the bare "Windows".
constexpr BuildName kWorkstationBuilds[] = {
    {10240, L"Windows 10 1507"}, {10586, L"Windows 10 1511"}, {14393, L"Windows 10 1607"},
    {15063, L"Windows 10 1703"}, {16299, L"Windows 10 1709"}, {17134, L"Windows 10 1803"},
    {17763, L"Windows 10 1809"}, {18362, L"Windows 10 1903"}, {18363, L"Windows 10 1909"},
    {19041, L"Windows 10 2004"}, {19042, L"Windows 10 20H2"}, {19043, L"Windows 10 21H1"},
    {19044, L"Windows 10 21H2"}, {19045, L"Windows 10 22H2"}, {22000, L"Windows 11 21H2"},
    {22621, L"Windows 11 22H2"}, {22631, L"Windows 11 23H2"}, {26100, L"Windows 11 24H2"},
};

constexpr BuildName kServerBuilds[] = {
    {14393, L"Windows Server 2016"},
    {17763, L"Windows Server 2019"},
    {20348, L"Windows Server 2022"},
    {26100, L"Windows Server 2025"},
};

template <std::size_t N>
const wchar_t* find_build(const BuildName (&table)[N], std::uint32_t build) {
  // Matches exact builds only: 22630 finds nothing although 22631 has a row.
  for (const BuildName& row : table)
    if (row.build == build) return row.name;
  return nullptr;
}

std::wstring nt_name(const platform::WindowsVersion& v) {
  // Every other product type, domain controllers included, is named as a server.
  bool workstation = v.product_type == kWorkstation;
  std::uint32_t major = v.major;
  std::uint32_t minor = v.minor;
  if (major <= 4) return L"Windows NT";
  if (major == 5 && minor == 0) return L"Windows 2000";
  if (major == 5 && minor == 1) return L"Windows XP";
  if (major == 5 && minor == 2) return L"Windows Server 2003";
  if (major == 6 && minor == 0) return workstation ? L"Windows Vista" : L"Windows Server 2008";
  if (major == 6 && minor == 1) return workstation ? L"Windows 7" : L"Windows Server 2008 R2";
  if (major == 6 && minor == 2) return workstation ? L"Windows 8" : L"Windows Server 2012";
  if (major == 6 && minor == 3) return workstation ? L"Windows 8.1" : L"Windows Server 2012 R2";
  if (major == 10 && minor == 0) {
    const wchar_t* name = workstation ? find_build(kWorkstationBuilds, v.build)
                                      : find_build(kServerBuilds, v.build);
    if (name != nullptr) return name;
    return workstation ? L"Windows" : L"Windows Server";
  }
  // Reached by pairs without a name above, such as 6.4 or 10.1.
  return L"Windows NT";
}

}  // namespace

std::wstring windows_os_text(const WindowsVersionSource& source) {
  platform::WindowsVersion version;
  std::wstring text;
  if (!source.version_ex || !source.version_ex(version)) {
    // Drops whatever the failed query may have written, so the numbers below print as 0.0(0).
    version = platform::WindowsVersion{};
    text = L"Not able to get OS information";
  } else {
    text = L"Windows Unknown Version";
  }
  if (version.platform_id == kPlatformWin32Nt) {
    if (version.major == 6 && version.minor == 2 && source.rtl_version) {
      // A separate record, so that a failed second query leaves the 6.2 answer intact.
      platform::WindowsVersion real;
      if (source.rtl_version(real)) version = real;
    }
    text = nt_name(version);
  }
  CStringW numbers;
  // The casts match %ld, and the trailing space sets off the service pack; it stays when there is
  // none.
  numbers.Format(L" %ld.%ld(%ld) ", static_cast<long>(version.major),
                 static_cast<long>(version.minor), static_cast<long>(version.build));
  text += numbers.str();
  text += version.service_pack;
  return text;
}

std::wstring unix_os_text(const platform::UnixRelease& release) {
  std::wstring text = release.distribution;
  for (const std::wstring* part :
       {&release.system, &release.release, &release.version, &release.machine}) {
    // Skipping empty parts avoids double spaces, and without a distribution the text starts
    // directly with the next part present.
    if (part->empty()) continue;
    if (!text.empty()) text += L' ';
    text += *part;
  }
  return text;
}

std::wstring os_text() {
  platform::UnixRelease release;
  if (platform::unix_release(release)) return unix_os_text(release);
  return windows_os_text();
}

}  // namespace tessel::diagnostics
