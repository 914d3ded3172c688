// Dump levels to MINIDUMP_TYPE flags, and the call into the platform's minidump writer.
#include "diagnostics/minidump_call.h"

#include "platform/minidump.h"

namespace tessel::diagnostics {

// Turns a dump level into minidump flags and passes a finished request on to the platform writer;
// the caller gets the flags first and hands them over as `type`.
std::uint32_t minidump_type(int level) {
  using namespace platform;
  switch (level) {
    // Full memory 0x2, handle data 0x4 and unloaded modules 0x20 combine to 0x26.
    case 1: return kMiniDumpWithFullMemory | kMiniDumpWithHandleData | kMiniDumpWithUnloadedModules;
    case 2:
      return kMiniDumpWithDataSegs | kMiniDumpWithUnloadedModules |
             kMiniDumpWithIndirectlyReferencedMemory;
    default: return kMiniDumpWithUnloadedModules | kMiniDumpWithIndirectlyReferencedMemory;
  }
}

bool write_minidump_file(void* handle, std::uint32_t type, EXCEPTION_POINTERS* pointers,
                         std::uint32_t thread_id) {
  return platform::write_minidump(handle, type, pointers, thread_id);
}

}  // namespace tessel::diagnostics
