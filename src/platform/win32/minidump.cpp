// Minidumps through dbghelp's MiniDumpWriteDump.
#include "platform/handle.h"
#include "platform/minidump.h"
#include "platform/win32/windows.h"

#include <dbghelp.h>

namespace tessel::platform {

// Writes a minidump of the running process into a file that the caller has opened and must close
// afterwards.
std::uint32_t current_thread_id() { return GetCurrentThreadId(); }

// Shared with nobody, so no other process can open the file until the handle is closed.
void* create_private_file_for_writing(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool write_minidump(void* file, std::uint32_t minidumpType, const EXCEPTION_POINTERS* pointers,
                    std::uint32_t exceptionThreadId) {
  // INVALID_HANDLE_VALUE is also the current process's pseudo handle: never hand it on as a file.
  if (!is_usable_handle(file)) return false;
  MINIDUMP_EXCEPTION_INFORMATION exception{};
  exception.ThreadId = exceptionThreadId;
  exception.ExceptionPointers = const_cast<EXCEPTION_POINTERS*>(pointers);
  // The exception pointers are addresses in this same process, not in a separate client.
  exception.ClientPointers = FALSE;
  // Without exception pointers the dump is still written, just with no exception record, and
  // exceptionThreadId goes unused.
  return MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                           static_cast<MINIDUMP_TYPE>(minidumpType),
                           pointers != nullptr ? &exception : nullptr, nullptr, nullptr) != FALSE;
}

}  // namespace tessel::platform
