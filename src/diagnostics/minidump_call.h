// The crash writer front's view of the minidump writer.
#pragma once

#include <tessel/win32.h>

#include <cstdint>

namespace tessel::diagnostics {

// The MINIDUMP_TYPE of a dump level: 0 Normal 0x60, 1 Full 0x26, 2 Data 0x61, any other 0x60.
std::uint32_t minidump_type(int level);

// Writes a minidump of this process into the open file `handle`. `thread_id` is the thread
// the dump reports as the current one: the thread of the exception, or the thread that asked
// for a dump without exception information.
bool write_minidump_file(void* handle, std::uint32_t type, EXCEPTION_POINTERS* pointers,
                         std::uint32_t thread_id);

}  // namespace tessel::diagnostics
