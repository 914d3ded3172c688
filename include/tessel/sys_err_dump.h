// Crash diagnostics: a minidump of the process, a plain-text crash report, and a ZIP archive
// of both in the diagnostics folder. The library installs no exception handler; the host
// calls these from its own (a last-chance filter, a vectored handler, or on POSIX a signal
// handler on an alternate stack). No operation throws.
#pragma once

#include <tessel/export.h>
#include <tessel/win32.h>

class TESSEL_API CQvSysErrDump {
public:
  // How the exception reached the host.
  enum EExceptionType : int {
    Unhandled = 0,  // the host's last-chance filter
    SEH = 1,        // a structured exception the host caught itself
  };
  // How much of the process a minidump holds (MINIDUMP_TYPE flags in brackets).
  enum EDumpLevel : int {
    Normal = 0,  // stacks and the memory they point into, unloaded modules (0x60)
    Full = 1,    // all memory, handle data, unloaded modules (0x26)
    Data = 2,    // Normal plus the modules' data segments (0x61)
  };

  CQvSysErrDump();
  CQvSysErrDump(const CQvSysErrDump& other);
  CQvSysErrDump& operator=(const CQvSysErrDump& other);
  virtual ~CQvSysErrDump();

  // The whole crash report: in `folder` (a plain prefix, so end it with the separator; null:
  // the diagnostics folder) a minidump "CrashDmp<stamp>[-Primary].dmp" and a report
  // "ErrorInfo<stamp>[-Primary].log", packed into `archiveName` or
  // "QuilletCrashInfo<stamp>[-Primary].zip", and removed once the archive is complete.
  // `pointers` null dumps the calling thread as it is, without exception information.
  // `archivePathOut`, when given, has room for 260 characters and receives the archive's
  // path, made or not. An unhandled exception at the Normal level also writes the extra full
  // or data dump that the host's "DumpType" setting (1 or 2) asks for.
  static void DumpSysError(EXCEPTION_POINTERS* pointers, EExceptionType type, EDumpLevel level,
                           bool countError, const wchar_t* folder, const wchar_t* archiveName,
                           wchar_t* archivePathOut);
  // Writes one minidump file, creating missing folders; non-zero on success, 0 on failure.
  static int DumpExceptionInfoFile(EXCEPTION_POINTERS* pointers, EDumpLevel level,
                                   const wchar_t* path);
  // A Data-level minidump "CrashDmp<stamp>-VEH.dmp" in the diagnostics folder, nothing else.
  static void DumpVEHInfoFile(EXCEPTION_POINTERS* pointers);
  // The crash report text alone; a path that cannot be written gets nothing.
  static void DumpLogFile(EExceptionType type, EDumpLevel level, const wchar_t* path);
  // Copies the diagnostics folder (with its trailing separator) into `buffer` of `size`
  // characters, cut to fit with its terminator; returns 1.
  static int GetDefDumpPath(unsigned long size, wchar_t* buffer);
  static unsigned long GetErrCount();
  // Counts one error; returns the count before it.
  static unsigned long IncreaseErrCount();

  // The errors reported in this process; the first report that counts one is "-Primary".
  static ULONG m_ulErrCount;
};
