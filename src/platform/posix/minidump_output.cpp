// Minidump plumbing: raw system calls, safe reads of our own memory and of /proc files, and the
// buffered output at explicit file offsets.
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/minidump_job.h"

namespace tessel::platform::minidump {

// Gives the dump code its system calls, memory reads and file output. Calls return the kernel's
// result, with failures as negative errno values that the loops here compare directly. Output
// collects in a buffer tied to an explicit file offset, and writes go through pwrite, so the
// descriptor's own position plays no part. Once a write fails, out.failed stays set and later
// output is dropped, so callers can keep appending and check the flag at the end.
long raw_syscall(long number, long a, long b, long c, long d, long e, long f) {
#if defined(__x86_64__)
  long result;
  // The fourth argument travels in r10 because the syscall instruction itself overwrites rcx and
  // r11.
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  register long r9 __asm__("r9") = f;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return result;
#else
  long result = ::syscall(number, a, b, c, d, e, f);
  return result == -1 ? -errno : result;
#endif
}

bool peek(const Job& job, std::uint64_t address, void* into, std::size_t size) {
  if (size == 0) return true;
  iovec local{into, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  // The helper shares the process's memory, so reading "its own" pid needs no permission.
  long got = raw_syscall(SYS_process_vm_readv, raw_syscall(SYS_getpid),
                         reinterpret_cast<long>(&local), 1, reinterpret_cast<long>(&remote), 1, 0);
  (void)job;
  // A partial read counts as failure, though `into` may already hold some bytes.
  return got == static_cast<long>(size);
}

// Builds the path without allocating or using stdio. Digits come out lowest first and are copied
// back reversed: 1234 is stored as "4321". The name is cut at index 38, so the result with its
// terminator fits in 39 bytes.
void proc_path(char* out, int pid, const char* name) {
  static const char kPrefix[] = "/proc/";
  std::size_t n = 0;
  for (const char* p = kPrefix; *p != 0; ++p) out[n++] = *p;
  char digits[12];
  int count = 0;
  unsigned value = static_cast<unsigned>(pid);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 11);
  while (count > 0) out[n++] = digits[--count];
  out[n++] = '/';
  for (const char* p = name; *p != 0 && n < 38; ++p) out[n++] = *p;
  out[n] = 0;
}

// Reads until end of file because /proc may return a file in pieces. The text is not terminated,
// is cut at capacity, and a result of 0 means either an empty file or a failed open.
std::size_t read_text_file(const char* path, char* buffer, std::size_t capacity) {
  long fd = raw_syscall(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t size = 0;
  while (size < capacity) {
    long got = raw_syscall(SYS_read, fd, reinterpret_cast<long>(buffer + size),
                           static_cast<long>(capacity - size));
    if (got == -EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  raw_syscall(SYS_close, fd);
  return size;
}

namespace {

// Writes all of `size` bytes at `position`; false on any failure of the file.
bool pwrite_all(int fd, const void* data, std::size_t size, std::uint64_t position) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    long n = raw_syscall(SYS_pwrite64, fd, reinterpret_cast<long>(p), static_cast<long>(size),
                         static_cast<long>(position));
    if (n == -EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    position += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

void out_flush(Output& out) {
  if (out.used == 0) return;
  if (!out.failed && !pwrite_all(out.fd, out.buffer, out.used, out.buffer_at)) out.failed = true;
  // Emptied even after a failure; otherwise out_append would find no room and loop forever.
  out.used = 0;
}

void out_append(Output& out, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // An empty buffer takes its file offset from the current position, which is also how output
    // resumes after out_append_memory has moved it.
    if (out.used == 0) out.buffer_at = out.position;
    std::size_t room = out.capacity - out.used;
    std::size_t n = size < room ? size : room;
    std::memcpy(out.buffer + out.used, p, n);
    out.used += n;
    out.position += n;
    p += n;
    size -= n;
    if (out.used == out.capacity) out_flush(out);
  }
}

void out_align(Output& out, std::size_t alignment) {
  static const char kZeros[16] = {};
  // At position 13 with alignment 8 the pad is 3; at 16 the outer remainder turns 8 into 0. kZeros
  // limits alignment to 16.
  std::size_t pad = static_cast<std::size_t>((alignment - out.position % alignment) % alignment);
  out_append(out, kZeros, pad);
}

void out_write_at(Output& out, std::uint64_t position, const void* data, std::size_t size) {
  // Flushing first keeps older buffered bytes from later overwriting this patch. out.position is
  // left alone, so appending continues where it was.
  out_flush(out);
  if (!out.failed && !pwrite_all(out.fd, data, size, position)) out.failed = true;
}

void out_append_memory(Job& job, std::uint64_t address, std::uint64_t size) {
  Output& out = job.out;
  out_flush(out);
  constexpr std::uint64_t kPage = 4096;
  while (size > 0 && !out.failed) {
    // Straight from memory into the file: the kernel reports a page it cannot read (EFAULT)
    // instead of faulting.
    long n = raw_syscall(SYS_pwrite64, out.fd, static_cast<long>(address),
                         static_cast<long>(size > (1u << 30) ? (1u << 30) : size),
                         static_cast<long>(out.position));
    if (n == -EINTR) continue;
    if (n > 0) {
      address += static_cast<std::uint64_t>(n);
      size -= static_cast<std::uint64_t>(n);
      out.position += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n != -EFAULT) {
      out.failed = true;
      return;
    }
    // An unreadable page: zeros up to the next page boundary, and go on.
    std::uint64_t gap = kPage - address % kPage;
    if (gap > size) gap = size;
    static const char kZeros[4096] = {};
    if (!pwrite_all(out.fd, kZeros, static_cast<std::size_t>(gap), out.position)) {
      out.failed = true;
      return;
    }
    address += gap;
    size -= gap;
    out.position += gap;
  }
}

}  // namespace tessel::platform::minidump
