// The MDMP writer on Linux.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/minidump.h"
#include "platform/posix/native_path.h"

namespace tessel::platform {

std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

void* create_private_file_for_writing(const std::wstring& path) {
  int fd = ::open(native_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
}

bool write_minidump(void*, std::uint32_t, const EXCEPTION_POINTERS*, std::uint32_t) {
  return false;  // not written yet
}

}  // namespace tessel::platform
