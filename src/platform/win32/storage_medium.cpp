// The compound file's medium on Windows: a file handle with the docfile share rule (no
// sharing for an exclusive opener, readers only otherwise), positioned reads and writes.
#include <algorithm>

#include "platform/fs.h"
#include "platform/storage_medium.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {

// Folds several Win32 codes into one storage code each; a code without a case comes back as access
// denied. Callers pass GetLastError() straight in, before another call can overwrite it.
HRESULT open_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return STG_E_FILENOTFOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH: return STG_E_PATHNOTFOUND;
    case ERROR_SHARING_VIOLATION: return STG_E_SHAREVIOLATION;
    case ERROR_LOCK_VIOLATION: return STG_E_LOCKVIOLATION;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return STG_E_FILEALREADYEXISTS;
    case ERROR_TOO_MANY_OPEN_FILES: return STG_E_TOOMANYOPENFILES;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return STG_E_INVALIDNAME;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return STG_E_INSUFFICIENTMEMORY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return STG_E_MEDIUMFULL;
    default: return STG_E_ACCESSDENIED;
  }
}

HRESULT write_error(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? STG_E_MEDIUMFULL
                                                                      : STG_E_WRITEFAULT;
}

// Splits a 64-bit position into the two 32-bit halves Win32 wants: 0x100000002 becomes Offset 2
// and OffsetHigh 1. The handle is opened without FILE_FLAG_OVERLAPPED, so the transfer still
// completes before the call returns.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Owns the handle from construction until the destructor closes it. The size is kept in a member
// rather than asked of the system, so whatever changes the file's length here must update it too.
class FileMedium final : public StorageMedium {
public:
  FileMedium(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
  ~FileMedium() override { CloseHandle(file_); }

  std::uint64_t size() const override { return size_; }

  // Returns the number of bytes read, which is less than `count` when the file ends first, or -1
  // on an error, even if earlier chunks succeeded.
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      OVERLAPPED o = at(offset + done);
      DWORD got = 0;
      if (!ReadFile(file_, out + done, want, &got, &o)) {
        // With a position in the OVERLAPPED, a synchronous read starting at or past the end fails
        // with this code instead of succeeding with zero bytes; it counts as a short read.
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<std::int64_t>(done);
  }

  HRESULT write_at(std::uint64_t offset, const void* buffer, std::size_t count) override {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      OVERLAPPED o = at(offset + done);
      DWORD put = 0;
      if (!WriteFile(file_, in + done, want, &put, &o)) return write_error(GetLastError());
      // A successful call that wrote nothing would otherwise repeat this loop forever.
      if (put == 0) return STG_E_WRITEFAULT;
      done += put;
    }
    // Only a write reaching past the end changes the size: 100 bytes at offset 1000 turn a size of
    // 1050 into 1100, but leave 2000 alone.
    if (offset + count > size_) size_ = offset + count;
    return S_OK;
  }

  // Windows has no way to claim blocks without moving the end of the file; the writes report
  // a full disk themselves.
  HRESULT reserve(std::uint64_t) override { return S_OK; }

  // Lengthens as well as shortens; a commit uses it for both. Moving the file pointer disturbs
  // nothing, since reads and writes carry their own offsets.
  HRESULT truncate(std::uint64_t size) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) || !SetEndOfFile(file_))
      return write_error(GetLastError());
    size_ = size;
    return S_OK;
  }

  HRESULT sync() override { return FlushFileBuffers(file_) ? S_OK : STG_E_WRITEFAULT; }

private:
  HANDLE file_;
  std::uint64_t size_;
};

}  // namespace

HRESULT open_storage_file(const StorageFileRequest& request,
                          std::unique_ptr<StorageMedium>& out) {
  if (request.path.empty()) return STG_E_INVALIDNAME;
  const DWORD access = GENERIC_READ | (request.write ? GENERIC_WRITE : 0);
  const DWORD share = request.exclusive ? 0 : FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  if (request.disposition == StorageDisposition::CreateNew) disposition = CREATE_NEW;
  // OPEN_ALWAYS leaves existing content in place; it is cut only after the checks below have
  // accepted the file.
  if (request.disposition == StorageDisposition::CreateOrTruncate) disposition = OPEN_ALWAYS;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (request.delete_on_close) flags |= FILE_FLAG_DELETE_ON_CLOSE;
  HANDLE file = CreateFileW(request.path.c_str(), access, share, nullptr, disposition, flags,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return open_error(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return STG_E_ACCESSDENIED;
  }
  std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // From here the medium owns the handle, so a failed truncate closes it on return, and `out` is
  // replaced only on success.
  auto medium = std::make_unique<FileMedium>(file, size);
  if (request.disposition == StorageDisposition::CreateOrTruncate && size != 0) {
    HRESULT hr = medium->truncate(0);
    if (FAILED(hr)) return hr;
  }
  out = std::move(medium);
  return S_OK;
}

bool storage_commit_is_durable() { return false; }

// Flushes the new file's content before it takes the old one's place, unless the caller has
// already done so; otherwise the name could point at data not yet on disk.
HRESULT replace_storage_file(const std::wstring& from, const std::wstring& to, bool from_synced) {
  if (!from_synced) {
    HANDLE data = CreateFileW(from.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (data == INVALID_HANDLE_VALUE) return open_error(GetLastError());
    const bool synced = FlushFileBuffers(data) != 0;
    // This handle shares nothing, so it must be closed before the replacement below can open the
    // file.
    CloseHandle(data);
    if (!synced) return STG_E_WRITEFAULT;
  }
  // Windows itself refuses to replace a file that is open elsewhere or read-only.
  if (!replace_file(from, to)) return open_error(GetLastError());
  return S_OK;
}

void* task_memory(std::size_t size) { return CoTaskMemAlloc(size); }

}  // namespace tessel::platform
