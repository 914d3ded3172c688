// Folder listing on Windows: FindFirstFileW over "folder\*".
#include <algorithm>

#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

// Lists a folder's direct entries and tells whether two paths lead to the same file. A listing
// flows from a wildcard search into a vector sorted by name, with no descent into subfolders. The
// comparison opens both paths and matches the identity that handle_info reads. A false from
// same_file can also mean that a path could not be opened or queried.
bool list_folder(const std::wstring& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAW fd{};
  HANDLE find = FindFirstFileW(path_join(folder, L"*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return false;
  // FindFirstFileW has already filled fd, so the body runs before the first FindNextFileW;
  // continue still goes through the loop condition and advances.
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry e;
    e.name = name;
    e.link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      e.kind = FolderEntry::Kind::Folder;
    } else if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0) {
      e.kind = FolderEntry::Kind::File;
      e.size = (static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    }
    entries.push_back(std::move(e));
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  // The search order depends on the file system; sorting makes the result repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& x, const FolderEntry& y) { return x.name < y.name; });
  return true;
}

namespace {

// Opened for no access at all: the identity can be read even of a file that another handle
// holds without sharing.
HANDLE open_for_identity(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool same_file(const std::wstring& a, const std::wstring& b) {
  HANDLE ha = open_for_identity(a);
  HANDLE hb = open_for_identity(b);
  HandleInfo ia;
  HandleInfo ib;
  // The file index is unique only within a volume, so both must match, and both handles stay open
  // during the comparison.
  bool same = is_usable_handle(ha) && is_usable_handle(hb) && handle_info(ha, ia) &&
              handle_info(hb, ib) && ia.volume == ib.volume && ia.index == ib.index;
  close_handle(ha);
  close_handle(hb);
  return same;
}

}  // namespace tessel::platform
