// Raw handles on POSIX: the handle is a file descriptor carried in the pointer.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/handle.h"
#include "platform/posix/native_path.h"

namespace tessel::platform {
namespace {

int fd_of(void* handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }
void* handle_of(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)); }

// Blocks SIGPIPE for the calling thread while it lives. A SIGPIPE raised by our own write to a
// pipe whose reader has gone is consumed before the mask is restored, so the process never sees
// it; one that was already pending before (the caller's own) is left alone.
class SigpipeGuard {
public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    already_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeGuard() {
    if (raised_ && !already_pending_) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  void raised() { raised_ = true; }

private:
  sigset_t pipe_;
  sigset_t previous_;
  bool already_pending_ = false;
  bool raised_ = false;
};

std::int64_t seconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec); }

}  // namespace

void* open_file_for_reading(const std::wstring& path) {
  int fd = ::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return invalid_file_handle();
  // Windows refuses to open a folder as a file; reading one here would only fail later.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return invalid_file_handle();
  }
  return handle_of(fd);
}

void* create_file_for_writing(const std::wstring& path) {
  int fd = ::open(native_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? invalid_file_handle() : handle_of(fd);
}

void close_handle(void* handle) {
  if (is_usable_handle(handle)) ::close(fd_of(handle));
}

std::int64_t read_handle(void* handle, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_of(handle), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::size_t write_handle(void* handle, const void* buffer, std::size_t size) {
  SigpipeGuard guard;
  const char* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_of(handle), p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) guard.raised();
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool handle_position(void* handle, std::uint64_t& position) {
  off_t at = ::lseek(fd_of(handle), 0, SEEK_CUR);
  if (at < 0) return false;
  position = static_cast<std::uint64_t>(at);
  return true;
}

bool seek_handle(void* handle, std::uint64_t position) {
  off_t to = static_cast<off_t>(position);
  return to >= 0 && ::lseek(fd_of(handle), to, SEEK_SET) == to;
}

bool handle_info(void* handle, HandleInfo& info) {
  int fd = fd_of(handle);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return false;
  info = HandleInfo{};
  if (S_ISDIR(st.st_mode))
    info.attributes = kAttributeDirectory;
  else
    info.attributes = 0x20;  // "archive", as Windows marks every file it has written
  if ((st.st_mode & S_IWUSR) == 0) info.attributes |= kAttributeReadOnly;
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.modified = seconds(st.st_mtim);
  info.accessed = seconds(st.st_atim);
  // The birth time where the file system keeps one, else the last status change.
  info.created = seconds(st.st_ctim);
  struct statx sx{};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
    info.created = static_cast<std::int64_t>(sx.stx_btime.tv_sec);
  info.volume = static_cast<std::uint64_t>(st.st_dev);
  info.index = static_cast<std::uint64_t>(st.st_ino);
  info.regular = S_ISREG(st.st_mode);
  return true;
}

std::int64_t unix_time_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool create_pipe(void*& read_end, void*& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = handle_of(fds[0]);
  write_end = handle_of(fds[1]);
  return true;
}

}  // namespace tessel::platform
