// Exception information for a crash that arrives as a POSIX signal, in the form the crash dump
// writer takes (CQvSysErrDump::DumpSysError, DumpExceptionInfoFile, DumpVEHInfoFile).
//
// The library installs no signal handler; a host on Linux installs its own and, in it, turns the
// signal into EXCEPTION_POINTERS with the x64 CONTEXT of the interrupted thread:
//
//   static TesselSignalException g_crash;          // storage outside the crashing stack
//
//   void on_crash(int signal, siginfo_t* info, void* context) {
//     EXCEPTION_POINTERS* pointers =
//         TesselExceptionPointersFromSignal(signal, info, context, &g_crash);
//     CQvSysErrDump::DumpSysError(pointers, CQvSysErrDump::Unhandled, CQvSysErrDump::Normal,
//                                 true, nullptr, nullptr, nullptr);
//     ::signal(signal, SIG_DFL);                   // then let the crash take its course
//     ::raise(signal);
//   }
//   // installed with sigaction(SA_SIGINFO | SA_ONSTACK) and a sigaltstack of 64 KiB or more,
//   // so that a stack overflow can be reported too.
//
// The record: ExceptionCode = the signal number, ExceptionFlags = si_code, ExceptionAddress =
// si_addr, no parameters, no nested record. The context: the general registers, segments, flags
// and instruction pointer of uc_mcontext (ContextFlags CONTEXT_FULL | CONTEXT_SEGMENTS) and the
// 512-byte FXSAVE image of its floating-point state.
//
// Safe to call from a signal handler: it only copies bytes. On Windows, which has no such
// signals, it returns null and leaves `storage` alone (hosts there pass the pointers of their
// structured exception filter).
#pragma once

#include <tessel/export.h>
#include <tessel/win32.h>

// Owns what the returned EXCEPTION_POINTERS point to; keep it alive while they are used.
struct TesselSignalException {
  EXCEPTION_RECORD record;
  CONTEXT context;
  EXCEPTION_POINTERS pointers;
};

// `signalInfo` is the handler's siginfo_t*, `userContext` its ucontext_t* (the third argument of
// an SA_SIGINFO handler). Returns &storage->pointers, or null when `storage` or `userContext` is
// null (a null `signalInfo` gives si_code 0 and a null address).
TESSEL_API EXCEPTION_POINTERS* TesselExceptionPointersFromSignal(int signalNumber,
                                                                 const void* signalInfo,
                                                                 const void* userContext,
                                                                 TesselSignalException* storage);
