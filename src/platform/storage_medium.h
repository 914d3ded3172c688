// The bytes a compound file lives on, and the file that holds them: opened with the share
// rules of a docfile (an exclusive opener keeps every other opener out, in this process too)
// and held that way until the medium goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/storage.h"

namespace tessel::platform {

// Results are the structured-storage codes (STG_E_*), so that a compound file reports the
// same failure on every target and on every medium.
class StorageMedium {
public:
  virtual ~StorageMedium() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly `count` bytes (fewer only past the end, which the caller zero-fills).
  // Returns the number read, or -1 on an I/O error.
  virtual std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t count) = 0;
  // Writes all bytes or fails (STG_E_WRITEFAULT, STG_E_MEDIUMFULL).
  virtual HRESULT write_at(std::uint64_t offset, const void* buffer, std::size_t count) = 0;
  // Makes sure `size` bytes can be written without running out of room, where the system can
  // tell beforehand; elsewhere the writes themselves report a full device.
  virtual HRESULT reserve(std::uint64_t size) = 0;
  virtual HRESULT truncate(std::uint64_t size) = 0;
  // The data written so far is on the device when it returns.
  virtual HRESULT sync() = 0;
  // Whether the file is still where it was opened: STG_E_FILENOTFOUND once its path names no
  // file or another one (deleted or renamed away, which POSIX allows while it is open), so
  // that changes are not written where nobody will find them. Memory is always in place.
  virtual HRESULT check_location() { return S_OK; }
};

enum class StorageDisposition { OpenExisting, CreateNew, CreateOrTruncate };

struct StorageFileRequest {
  std::wstring path;
  StorageDisposition disposition = StorageDisposition::OpenExisting;
  bool write = false;
  // Exclusive: no other opener at all. Shared: other shared openers (readers that deny only
  // writers) may have it too.
  bool exclusive = true;
  bool delete_on_close = false;
};

// Opens (or creates) the file with its share rule. Failures: STG_E_FILENOTFOUND,
// STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED (also a folder or a device), STG_E_FILEALREADYEXISTS
// (CreateNew on an existing file), STG_E_SHAREVIOLATION (another opener holds it),
// STG_E_LOCKVIOLATION, STG_E_TOOMANYOPENFILES, STG_E_INVALIDNAME, STG_E_MEDIUMFULL,
// STG_E_INSUFFICIENTMEMORY. An existing file is cut to nothing only after it is held.
HRESULT open_storage_file(const StorageFileRequest& request,
                          std::unique_ptr<StorageMedium>& out);

// Whether IStorage::Commit of a direct-mode file puts the data on the disk before it returns:
// true for Tessel's own compound file (POSIX), false for ole32, which leaves it to the cache.
bool storage_commit_is_durable();

// Puts the complete file `from` in the place of `to` in one step, on the disk when it returns:
// `from` is synced first (unless `from_synced` says it already is), and the rename is made
// durable. A `to` that another opener holds
// (STG_E_SHAREVIOLATION) or that is read-only (STG_E_ACCESSDENIED) is left alone, as is
// everything else on failure. A replaced file's permissions carry over to the new one (POSIX).
HRESULT replace_storage_file(const std::wstring& from, const std::wstring& to, bool from_synced);

// Memory for a name handed to a caller who frees it with CoTaskMemFree.
void* task_memory(std::size_t size);

}  // namespace tessel::platform
