// A signal's siginfo_t and ucontext_t as Win32 exception information with an x64 CONTEXT.
#include <tessel/signal_exception.h>

#include <signal.h>
#include <ucontext.h>

#include <cstring>

// Translates what a Linux signal handler receives into the records Win32 exception code expects.
// The signal number and code go into the exception record, the registers into the context, and the
// returned pointers join the two. Everything is written into the caller's storage and nothing is
// allocated, so the result is valid only as long as that storage is.
EXCEPTION_POINTERS* TesselExceptionPointersFromSignal(int signalNumber, const void* signalInfo,
                                                      const void* userContext,
                                                      TesselSignalException* storage) {
  if (storage == nullptr || userContext == nullptr) return nullptr;
  const auto* info = static_cast<const siginfo_t*>(signalInfo);
  const auto* uc = static_cast<const ucontext_t*>(userContext);
  const greg_t* r = uc->uc_mcontext.gregs;

  EXCEPTION_RECORD& record = storage->record;
  std::memset(&record, 0, sizeof record);
  // The code is the plain signal number, not a Win32 status: SIGSEGV arrives as 11.
  record.ExceptionCode = static_cast<DWORD>(signalNumber);
  if (info != nullptr) {
    record.ExceptionFlags = static_cast<DWORD>(info->si_code);
    record.ExceptionAddress = info->si_addr;
  }

  CONTEXT& c = storage->context;
  std::memset(&c, 0, sizeof c);
  c.ContextFlags = CONTEXT_FULL | CONTEXT_SEGMENTS;
  c.Rax = static_cast<DWORD64>(r[REG_RAX]);
  c.Rcx = static_cast<DWORD64>(r[REG_RCX]);
  c.Rdx = static_cast<DWORD64>(r[REG_RDX]);
  c.Rbx = static_cast<DWORD64>(r[REG_RBX]);
  c.Rsp = static_cast<DWORD64>(r[REG_RSP]);
  c.Rbp = static_cast<DWORD64>(r[REG_RBP]);
  c.Rsi = static_cast<DWORD64>(r[REG_RSI]);
  c.Rdi = static_cast<DWORD64>(r[REG_RDI]);
  c.R8 = static_cast<DWORD64>(r[REG_R8]);
  c.R9 = static_cast<DWORD64>(r[REG_R9]);
  c.R10 = static_cast<DWORD64>(r[REG_R10]);
  c.R11 = static_cast<DWORD64>(r[REG_R11]);
  c.R12 = static_cast<DWORD64>(r[REG_R12]);
  c.R13 = static_cast<DWORD64>(r[REG_R13]);
  c.R14 = static_cast<DWORD64>(r[REG_R14]);
  c.R15 = static_cast<DWORD64>(r[REG_R15]);
  c.Rip = static_cast<DWORD64>(r[REG_RIP]);
  c.EFlags = static_cast<DWORD>(r[REG_EFL]);
  // cs | gs << 16 | fs << 32 | ss << 48
  const auto segments = static_cast<std::uint64_t>(r[REG_CSGSFS]);
  // Each cast keeps the low 16 bits after the shift: 0x002B000000000033 gives SegCs 0x33 and SegSs
  // 0x2B.
  c.SegCs = static_cast<WORD>(segments);
  c.SegGs = static_cast<WORD>(segments >> 16);
  c.SegFs = static_cast<WORD>(segments >> 32);
  c.SegSs = static_cast<WORD>(segments >> 48);
  if (uc->uc_mcontext.fpregs != nullptr) {
    // Both sides hold the processor's FXSAVE image, so a plain copy will do as long as the sizes
    // agree.
    static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof(c.FltSave));
    std::memcpy(&c.FltSave, uc->uc_mcontext.fpregs, sizeof c.FltSave);
    // The context holds MxCsr twice, and both copies have to match.
    c.MxCsr = c.FltSave.MxCsr;
  }

  storage->pointers.ExceptionRecord = &storage->record;
  storage->pointers.ContextRecord = &storage->context;
  return &storage->pointers;
}
