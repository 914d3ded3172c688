// The compound file's medium on POSIX: pread/pwrite on a descriptor, held with flock (which
// conflicts between two opens of the same file even inside one process).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/posix/native_path.h"
#include "platform/storage_medium.h"

namespace tessel::platform {
namespace {

HRESULT open_error(int error) {
  switch (error) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return STG_E_ACCESSDENIED;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENAMETOOLONG:
    case EINVAL: return STG_E_INVALIDNAME;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case ENOSPC:
    case EDQUOT: return STG_E_MEDIUMFULL;
    default: return STG_E_ACCESSDENIED;
  }
}

// Windows tells a missing file from a missing folder.
bool parent_exists(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st{};
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

HRESULT write_error(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

class FileMedium final : public StorageMedium {
public:
  FileMedium(int fd, std::uint64_t size, std::string path, bool unlink)
      : fd_(fd), size_(size), path_(std::move(path)), unlink_(unlink) {}
  ~FileMedium() override {
    if (unlink_) ::unlink(path_.c_str());
    ::close(fd_);  // also drops the lock
  }

  HRESULT check_location() override {
    struct stat open{};
    struct stat named{};
    if (::fstat(fd_, &open) != 0) return STG_E_READFAULT;
    if (::stat(path_.c_str(), &named) != 0 || named.st_dev != open.st_dev ||
        named.st_ino != open.st_ino)
      return STG_E_FILENOTFOUND;
    return S_OK;
  }

  std::uint64_t size() const override { return size_; }

  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }

  HRESULT write_at(std::uint64_t offset, const void* buffer, std::size_t count) override {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return write_error(errno);
      }
      if (n == 0) return STG_E_WRITEFAULT;
      done += static_cast<std::size_t>(n);
    }
    if (offset + count > size_) size_ = offset + count;
    start_writeback(offset, count);
    return S_OK;
  }

  HRESULT reserve(std::uint64_t size) override {
    if (size <= size_) return S_OK;
#if defined(__linux__)
    // Claim the blocks without moving the end of the file; file systems that cannot do this
    // leave the check to the writes themselves.
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
      return STG_E_MEDIUMFULL;
#endif
    return S_OK;
  }

  HRESULT truncate(std::uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return write_error(errno);
    size_ = size;
    return S_OK;
  }

  HRESULT sync() override { return ::fdatasync(fd_) == 0 ? S_OK : STG_E_WRITEFAULT; }

private:
  // A file written from start to end (a new workbook) goes to the device while the rest is
  // still being written, a few megabytes at a time, so that the sync at the end has little left
  // to wait for. Only a hint: the data is durable once sync returns, as before.
  void start_writeback(std::uint64_t offset, std::size_t count) {
#if defined(__linux__)
    if (offset != written_end_) written_begin_ = offset;
    written_end_ = offset + count;
    if (written_end_ - written_begin_ >= kWritebackAt) {
      ::sync_file_range(fd_, static_cast<off_t>(written_begin_),
                        static_cast<off_t>(written_end_ - written_begin_), SYNC_FILE_RANGE_WRITE);
      written_begin_ = written_end_;
    }
#else
    (void)offset;
    (void)count;
#endif
  }
  static constexpr std::uint64_t kWritebackAt = std::uint64_t{4} << 20;
  std::uint64_t written_begin_ = 0, written_end_ = 0;  // the run of writes not yet started

  int fd_;
  std::uint64_t size_;
  std::string path_;
  bool unlink_;
};

}  // namespace

HRESULT open_storage_file(const StorageFileRequest& request,
                          std::unique_ptr<StorageMedium>& out) {
  if (request.path.empty()) return STG_E_INVALIDNAME;
  const std::string path = native_path(request.path);
  int flags = (request.write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  if (request.disposition == StorageDisposition::CreateNew) flags |= O_CREAT | O_EXCL;
  if (request.disposition == StorageDisposition::CreateOrTruncate) flags |= O_CREAT;
  // An existing file nobody may write is read-only, as a file with the read-only attribute is
  // on Windows: even for a superuser, whom the system itself would let write.
  struct stat existing{};
  if (request.write && ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      (existing.st_mode & 0222) == 0)
    return STG_E_ACCESSDENIED;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT && !parent_exists(path)) return STG_E_PATHNOTFOUND;
    return open_error(error);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return STG_E_ACCESSDENIED;
  }
  if (::flock(fd, (request.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? STG_E_SHAREVIOLATION : STG_E_LOCKVIOLATION;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (request.disposition == StorageDisposition::CreateOrTruncate && size != 0) {
    if (::ftruncate(fd, 0) != 0) {
      const int error = errno;
      ::close(fd);
      return write_error(error);
    }
    size = 0;
  }
  out = std::make_unique<FileMedium>(fd, size, path, request.delete_on_close);
  return S_OK;
}

bool storage_commit_is_durable() { return true; }

HRESULT replace_storage_file(const std::wstring& from, const std::wstring& to, bool from_synced) {
  const std::string source = native_path(from);
  const std::string target = native_path(to);
  if (!from_synced) {
    int data = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (data < 0) return open_error(errno);
    const bool synced = ::fdatasync(data) == 0;
    ::close(data);
    if (!synced) return STG_E_WRITEFAULT;
  }
  // A file that is there is replaced only as Windows would: not while another opener holds it
  // (its lock is held across the rename), not when it is read-only.
  int old = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (old >= 0) {
    struct stat st{};
    if (::flock(old, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(old);
      return error == EWOULDBLOCK ? STG_E_SHAREVIOLATION : STG_E_LOCKVIOLATION;
    }
    if (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
        ::access(target.c_str(), W_OK) != 0) {
      ::close(old);
      return STG_E_ACCESSDENIED;
    }
  } else if (errno != ENOENT) {
    return open_error(errno);
  }
  // The file service's rename: permissions carried over, the rename made durable.
  const bool renamed = replace_file(from, to);
  const int error = errno;
  if (old >= 0) ::close(old);
  return renamed ? S_OK : open_error(error);
}

void* task_memory(std::size_t size) { return std::malloc(size); }

}  // namespace tessel::platform
