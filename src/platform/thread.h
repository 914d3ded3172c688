// Threads the library starts itself, started through one function so that a failure to start
// reads the same on both targets and can be provoked by a test.
#pragma once

#include <functional>
#include <thread>

namespace tessel::platform {

// Runs `body` on a new thread with the default stack size. Throws std::system_error with
// std::errc::resource_unavailable_try_again when the system cannot start one, whatever the
// system's own reason was.
std::thread start_thread(std::function<void()> body);

// A check consulted before every start_thread; when it returns false, that start fails as
// if the system had refused it. None (the default) lets every start through. Tests use it to
// reach the failure path and to count starts; it is not meant to change while threads are
// being started.
using ThreadStartCheck = bool (*)();
void set_thread_start_check(ThreadStartCheck check);

}  // namespace tessel::platform
