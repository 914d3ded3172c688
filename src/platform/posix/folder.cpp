// Folder listing on POSIX: readdir, with stat for each entry.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/posix/native_path.h"
#include "platform/text.h"

namespace tessel::platform {

// Reads the names with readdir, skipping the two dot entries, asks the system about each one, and
// sorts the result by name because readdir promises no order. The entries passed in are cleared
// first, even when the folder can't be opened.
bool list_folder(const std::wstring& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(native_path(folder).c_str());
  if (dir == nullptr) return false;
  std::string base = native_path(folder);
  if (!base.empty() && base.back() != '/') base += '/';
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry e;
    e.name = from_native_path(name);
    std::string full = base + name;
    struct stat st{};
    if (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      e.link = true;
      // A link takes the kind and size of what it leads to; a dangling one is still listed, from a
      // zeroed stat, with no kind or size set.
      if (::stat(full.c_str(), &st) != 0) st = {};
    }
    if (S_ISREG(st.st_mode)) {
      e.kind = FolderEntry::Kind::File;
      e.size = static_cast<std::uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
      e.kind = FolderEntry::Kind::Folder;
    }
    entries.push_back(std::move(e));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& x, const FolderEntry& y) { return x.name < y.name; });
  return true;
}

// Compares device and inode after following links, so a link equals its target; a path that can't
// be read equals nothing.
bool same_file(const std::wstring& a, const std::wstring& b) {
  struct stat sa{};
  struct stat sb{};
  return ::stat(native_path(a).c_str(), &sa) == 0 && ::stat(native_path(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tessel::platform
