// Minidumps of the running process in the MDMP format: dbghelp's MiniDumpWriteDump on Windows,
// Tessel's own writer (with the Linux extension streams) on POSIX.
#pragma once

#include <cstdint>
#include <string>

#include <tessel/win32.h>

namespace tessel::platform {

// MINIDUMP_TYPE flags the crash dump levels use.
constexpr std::uint32_t kMiniDumpWithDataSegs = 0x00000001;
constexpr std::uint32_t kMiniDumpWithFullMemory = 0x00000002;
constexpr std::uint32_t kMiniDumpWithHandleData = 0x00000004;
constexpr std::uint32_t kMiniDumpWithUnloadedModules = 0x00000020;
constexpr std::uint32_t kMiniDumpWithIndirectlyReferencedMemory = 0x00000040;

// The calling thread's identifier as dumps name threads (GetCurrentThreadId; gettid on Linux).
std::uint32_t current_thread_id();

// Creates or replaces `path` for writing, not shared, readable by its owner alone (mode 0600 on
// POSIX; on Windows the folder's inherited access, as CREATE_ALWAYS gives it). Dumps and crash
// reports hold memory and names that may be secret. Returns the invalid handle on failure.
void* create_private_file_for_writing(const std::wstring& path);

// Writes a minidump of the current process into `file`, a new, empty file opened for writing
// (create_private_file_for_writing). `minidumpType` holds MINIDUMP_TYPE flags; on POSIX the
// flags above choose the memory that goes in:
//   0x60 (indirectly referenced)      every thread's stack plus small windows of the memory
//                                     that stack words and registers point into
//   0x61 (+ data segments)            the above plus the writable segments of every module
//   0x02 in the flags (full memory)   every readable private mapping (Memory64List); stacks
//                                     are kept in the MemoryList as well
//
// `pointers` not null: the exception happened on thread `exceptionThreadId` (usually the caller:
// current_thread_id()); the dump carries an exception stream with that thread's record and the
// context in `pointers` as that thread's state. On Windows this is MINIDUMP_EXCEPTION_INFORMATION
// with ClientPointers false, so `pointers` must be this process's own memory.
// `pointers` null: no exception stream; every thread is dumped as it is at the time of the call,
// the calling thread included, and `exceptionThreadId` is not used. A thread that wants its own
// state recorded without an exception starts another thread that makes this call and waits for
// it (on Windows MiniDumpWriteDump cannot take a consistent picture of its calling thread).
//
// Returns true when the dump was written completely. False leaves an incomplete file behind; the
// caller removes it or keeps it.
//
// Any thread may call it, and several at once each with its own file. On POSIX it is safe to call
// from a signal handler, the handler of a crash included, also on an alternate signal stack of
// 16 KiB or more: it allocates nothing from the heap (it maps its working memory with mmap), takes
// no lock, uses no stdio and makes system calls only. The other threads are stopped and read by a
// helper process cloned without fork handlers that attaches to them with ptrace; where ptrace is
// refused the dump holds the calling (or exception) thread alone, with a comment stream saying so.
// Where Yama restricts ptrace, the process names the helper its tracer for the time of the dump
// (PR_SET_PTRACER) and afterwards names none. The process's dumpable flag is left as it is: a
// process that made itself undumpable gets the one-thread dump. The environment of the process
// is never written. Limits: 4096 threads, 65536 mappings, 8 MiB of each stack; in a full dump,
// mappings that hold no page are left out and huge sparse ones (1 GiB or more, under a quarter
// resident) are taken by their resident pages.
bool write_minidump(void* file, std::uint32_t minidumpType, const EXCEPTION_POINTERS* pointers,
                    std::uint32_t exceptionThreadId);

}  // namespace tessel::platform
