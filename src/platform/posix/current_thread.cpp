// The kernel's thread id, which /proc/PID/task and dumps use.
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/current_thread.h"

namespace tessel::platform {

std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

}  // namespace tessel::platform
