// Full paths resolved against a directory of the caller's choosing, the way the system's
// full-path function resolves them against the current directory, without ever changing the
// process's current directory.
#pragma once

#include <string>
#include <string_view>

namespace tessel::platform {

// The drive and directory parts of a file path; its last component is a file name unless the
// path ends with a separator.
//   Windows ('\' and '/'): "C:\proj\file.dwg" => {"C:", "\proj\"}  "C:file" => {"C:", ""}
//                          "\\srv\share\f.dwg" => {"", "\\srv\share\"}  "f.dwg" => {"", ""}
//   POSIX ('/'):           "/proj/file.dwg" => {"", "/proj/"}  "sub/f.dwg" => {"", "sub/"}
struct ReferenceParts {
  std::wstring drive;
  std::wstring directory;
};
ReferenceParts split_reference(std::wstring_view reference);

// Resolves path as if `directory` were the current directory: a relative path is joined to it,
// a path beginning with one separator takes its root (its drive on Windows), a path with its
// own drive or network root keeps it, and "." and ".." are resolved by the text alone.
// `directory` is itself taken against the current directory when it is relative or empty;
// when it does not exist or cannot be entered, path is resolved against the current directory
// instead. False when path is empty or cannot be resolved.
//   POSIX: ("/proj/", "../lib/x.dwg") => "/lib/x.dwg"   ("/proj/", "x/") => "/proj/x/"
//          ("/proj/", "/etc/./a/..") => "/etc"
bool resolve_full_path(const std::wstring& directory, const std::wstring& path,
                       std::wstring& out);

}  // namespace tessel::platform
