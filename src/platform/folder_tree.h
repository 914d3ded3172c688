// Creating a folder with all its missing parents, without allocating (crash handlers use it).
#pragma once

namespace tessel::platform {

// True when the folder exists afterwards, made now or before. An empty path names the
// current folder. Relative paths are taken against the current folder.
bool create_folder_tree(const wchar_t* folder);

}  // namespace tessel::platform
