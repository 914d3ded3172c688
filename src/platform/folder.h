// Listing a folder, for callers that walk a tree of files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::platform {

struct FolderEntry {
  std::wstring name;  // the entry's own name, without the folder
  enum class Kind { File, Folder, Other } kind = Kind::Other;  // Other: devices, pipes, sockets
  bool link = false;  // reached through a symbolic link (the kind is the target's)
  std::uint64_t size = 0;  // for files
};

// The entries of `folder` except "." and "..", sorted by name. False if it cannot be listed.
bool list_folder(const std::wstring& folder, std::vector<FolderEntry>& entries);

// Whether two paths name the same existing file.
bool same_file(const std::wstring& a, const std::wstring& b);

}  // namespace tessel::platform
