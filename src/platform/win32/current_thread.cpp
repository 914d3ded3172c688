// GetCurrentThreadId.
#include "platform/current_thread.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

// Thin wrapper: the system may reuse an id after its thread ends.
std::uint32_t current_thread_id() { return GetCurrentThreadId(); }

}  // namespace tessel::platform
