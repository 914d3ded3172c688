// The operating-system text of the crash report's SystemInfo section.
#pragma once

#include <functional>
#include <string>

#include "platform/system_info.h"

namespace tessel::diagnostics {

// Windows' two version queries, replaceable so that every version record can be named.
struct WindowsVersionSource {
  std::function<bool(platform::WindowsVersion&)> version_ex = platform::get_version_ex;
  std::function<bool(platform::WindowsVersion&)> rtl_version = platform::rtl_get_version;
};

// The name of the Windows version the source reports, then " major.minor(build) " and the
// service-pack text. A 6.2 answer may be the compatibility shim's, so it asks RtlGetVersion
// for the real one.
//   workstation 10.0.22631       => "Windows 11 23H2 10.0(22631) "
//   server 10.0.14393            => "Windows Server 2016 10.0(14393) "
//   workstation 10.0.99999       => "Windows 10.0(99999) "
//   6.2, RtlGetVersion 6.3.9600  => "Windows 8.1 6.3(9600) "
//   GetVersionExW fails          => "Not able to get OS information 0.0(0) "
std::wstring windows_os_text(const WindowsVersionSource& source = {});

// A Unix system: PRETTY_NAME, then uname's system, release, version and machine.
//   => "Debian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64 #1 SMP ... x86_64"
std::wstring unix_os_text(const platform::UnixRelease& release);

// The text for the system this runs on.
std::wstring os_text();

}  // namespace tessel::diagnostics
