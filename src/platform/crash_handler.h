// A crash handler for programs of our own (the command-line program's crash demonstration):
// the library itself installs none; hosts install theirs.
#pragma once

#include <tessel/win32.h>

namespace tessel::platform {

using CrashReporter = void (*)(EXCEPTION_POINTERS* pointers);

// Calls `report` on the crashing thread with the crash's exception information, then lets the
// crash end the process as it would have. POSIX: SIGSEGV, SIGBUS, SIGILL and SIGFPE on an
// alternate stack of the calling thread (so a stack overflow is reported too). Windows: an
// unhandled-exception filter, with stack kept in reserve for it on the calling thread.
bool install_crash_handler(CrashReporter report);

}  // namespace tessel::platform
