// The identifier of the calling thread as the system's debuggers and dumps name it.
#pragma once

#include <cstdint>

namespace tessel::platform {

std::uint32_t current_thread_id();  // gettid() on Linux, GetCurrentThreadId() on Windows

}  // namespace tessel::platform
