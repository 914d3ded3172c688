// Writing a compound file over an existing one without ever leaving less than one of them:
// the new file is made beside the target, written and synced, and only then put in its place
// (a rename; on Windows MoveFileExW with replace and write-through). The target is reopened
// with exclusive access afterwards, as if it had been created in place.
#pragma once

#include <string>

#include "platform/storage.h"

namespace tessel::storage {

class FileReplacement {
public:
  explicit FileReplacement(std::wstring target) : target_(std::move(target)) {}
  // A replacement that was begun and not finished removes its file; the target is untouched.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the new, empty compound file beside the target (through StgCreateDocfile) and
  // gives its root storage, opened read-write and exclusive.
  HRESULT begin(IStorage** storage);
  // Commits and releases `storage` (null afterwards, whatever happens), puts the file in the
  // target's place and opens the target again with `mode` into `reopened`. Until the rename
  // succeeds the target is as it was; a failure to reopen afterwards leaves the new content
  // in place with no file open.
  HRESULT finish(IStorage*& storage, DWORD mode, IStorage** reopened);

  const std::wstring& temporary_path() const { return temporary_; }

private:
  std::wstring target_;
  std::wstring temporary_;
};

}  // namespace tessel::storage
