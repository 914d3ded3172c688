// An unhandled-exception filter; the thread keeps stack in reserve so that the filter can run
// after a stack overflow.
#include "platform/crash_handler.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {

CrashReporter g_reporter = nullptr;

LONG WINAPI on_crash(EXCEPTION_POINTERS* pointers) {
  if (g_reporter != nullptr) g_reporter(pointers);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

bool install_crash_handler(CrashReporter report) {
  g_reporter = report;
  ULONG reserve = 128 * 1024;
  SetThreadStackGuarantee(&reserve);
  SetUnhandledExceptionFilter(on_crash);
  return true;
}

}  // namespace tessel::platform
