// CreateDirectoryW of each missing component. (SHCreateDirectoryExW does the same for full
// paths, but refuses relative ones.)
#include "platform/folder_tree.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {

bool is_directory(const wchar_t* path) {
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool create_folder_tree(const wchar_t* folder) {
  if (folder == nullptr || *folder == 0) return true;
  wchar_t path[1024];
  std::size_t n = 0;
  for (; folder[n] != 0; ++n) {
    if (n + 1 >= sizeof path / sizeof path[0]) return false;
    path[n] = folder[n];
  }
  path[n] = 0;
  if (is_directory(path)) return true;
  // Skip what cannot be created: a drive ("C:\") or a share ("\\server\share\").
  std::size_t start = 1;
  if (n >= 2 && path[1] == L':') start = 3;
  if (n >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    int separators = 0;
    for (start = 2; start < n && separators < 2; ++start)
      if (is_separator(path[start])) ++separators;
  }
  for (std::size_t i = start; i <= n; ++i) {
    if (i < n && !is_separator(path[i])) continue;
    wchar_t saved = path[i];
    path[i] = 0;
    // A component that cannot be made may still exist (a parent we may not write to): only
    // whether the whole path exists at the end counts.
    CreateDirectoryW(path, nullptr);
    path[i] = saved;
  }
  return is_directory(path);
}

}  // namespace tessel::platform
