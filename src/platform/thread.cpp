// Starting threads: std::thread on both targets (winpthreads under mingw-w64), with one failure.
#include "platform/thread.h"

#include <atomic>
#include <system_error>
#include <utility>

namespace tessel::platform {
namespace {
std::atomic<ThreadStartCheck> g_start_check{nullptr};

[[noreturn]] void refuse() {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                          "cannot start a thread");
}
}  // namespace

std::thread start_thread(std::function<void()> body) {
  const ThreadStartCheck check = g_start_check.load(std::memory_order_acquire);
  if (check != nullptr && !check()) refuse();
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
    // EAGAIN for a thread or memory limit, but also EPERM or ENOMEM: the caller is told one
    // thing, that a thread is not to be had now.
    refuse();
  }
}

void set_thread_start_check(ThreadStartCheck check) {
  g_start_check.store(check, std::memory_order_release);
}

}  // namespace tessel::platform
