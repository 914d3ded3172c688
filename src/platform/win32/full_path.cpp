// Full paths on Windows: the path is joined to the reference directory here and handed whole
// to GetFullPathNameW, so the current directory is never changed, not even for a moment.
#include <cwctype>

#include "platform/fs.h"
#include "platform/full_path.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {

// Makes a path absolute against a reference directory and splits a reference into its drive and
// directory. resolve_full_path chooses a base directory, builds a candidate according to how the
// path begins, and lets full_path_name normalise it, "." and ".." included. The result need not
// exist.
bool is_sep(wchar_t c) { return c == L'\\' || c == L'/'; }
bool has_drive(std::wstring_view p) { return p.size() >= 2 && p[1] == L':'; }

bool full_path_name(const std::wstring& path, std::wstring& out) {
  DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return false;
  std::wstring buffer(need, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), need, buffer.data(), nullptr);
  // need counts the terminating zero and n does not, so n >= need means that the result outgrew
  // the buffer between the two calls.
  if (n == 0 || n >= need) return false;
  buffer.resize(n);
  out = std::move(buffer);
  return true;
}

std::wstring with_separator(std::wstring dir) {
  if (!dir.empty() && !is_sep(dir.back())) dir += L'\\';
  return dir;
}

// "C:\a\b" => "C:"   "\\srv\share\a" => "\\srv\share"
std::wstring root_of(const std::wstring& full) {
  if (has_drive(full)) return full.substr(0, 2);
  if (full.size() >= 2 && is_sep(full[0]) && is_sep(full[1])) {
    std::size_t server_end = full.find_first_of(L"\\/", 2);
    // A server without a share has no shorter root, so the whole text is returned.
    if (server_end == std::wstring::npos) return full;
    std::size_t share_end = full.find_first_of(L"\\/", server_end + 1);
    return share_end == std::wstring::npos ? full : full.substr(0, share_end);
  }
  return {};
}

}  // namespace

// Works on the text alone. "C:\a\b" gives drive "C:" and directory "\a\": what follows the last
// separator is taken as a file name and dropped. "C:b" gives an empty directory.
ReferenceParts split_reference(std::wstring_view reference) {
  ReferenceParts parts;
  if (has_drive(reference)) {
    parts.drive = std::wstring(reference.substr(0, 2));
    reference.remove_prefix(2);
  }
  std::size_t last = reference.find_last_of(L"\\/");
  if (last != std::wstring_view::npos) parts.directory = std::wstring(reference.substr(0, last + 1));
  return parts;
}

bool resolve_full_path(const std::wstring& directory, const std::wstring& path,
                       std::wstring& out) {
  if (path.empty()) return false;
  std::wstring base;
  // A reference that is empty, unresolvable or not an existing folder gives way to the current
  // directory.
  if (directory.empty() || !full_path_name(directory, base) || !directory_exists(base))
    base = current_directory();
  if (base.empty()) return false;

  std::wstring candidate;
  if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
    candidate = path;  // network or device path
  } else if (has_drive(path)) {
    // With base "C:\a", the path "c:b" has no separator after its drive and becomes "C:\a\b";
    // "c:\b" is already complete.
    bool same_drive = has_drive(base) && std::towupper(path[0]) == std::towupper(base[0]);
    if (path.size() > 2 && is_sep(path[2]))
      candidate = path;
    else if (same_drive)
      candidate = with_separator(base) + path.substr(2);
    else
      candidate = path;  // relative to that drive's own current directory
  } else if (is_sep(path[0])) {
    // A path from the root keeps only the base's drive or share: base "C:\a\b" and "\x" give
    // "C:\x".
    candidate = root_of(base) + path;
  } else {
    candidate = with_separator(base) + path;
  }
  return full_path_name(candidate, out);
}

}  // namespace tessel::platform
