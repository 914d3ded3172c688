// Fatal signals on an alternate stack, turned into exception pointers for the reporter; the
// signal is then raised again with its default action.
#include <signal.h>
#include <sys/mman.h>

#include <tessel/signal_exception.h>

#include "platform/crash_handler.h"

namespace tessel::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr std::size_t kAltStackSize = 256 * 1024;

CrashReporter g_reporter = nullptr;
TesselSignalException g_exception;  // outside the crashing stack

void on_crash(int signal, siginfo_t* info, void* context) {
  EXCEPTION_POINTERS* pointers =
      TesselExceptionPointersFromSignal(signal, info, context, &g_exception);
  if (g_reporter != nullptr) g_reporter(pointers);
  // SA_RESETHAND has put the default action back: returning re-runs the faulting instruction,
  // and raising covers signals that were sent rather than caused.
  ::raise(signal);
}

}  // namespace

bool install_crash_handler(CrashReporter report) {
  void* stack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return false;
  stack_t alt{};
  alt.ss_sp = stack;
  alt.ss_size = kAltStackSize;
  if (::sigaltstack(&alt, nullptr) != 0) return false;
  g_reporter = report;
  struct sigaction action{};
  action.sa_sigaction = on_crash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals)
    if (::sigaction(s, &action, nullptr) != 0) return false;
  return true;
}

}  // namespace tessel::platform
