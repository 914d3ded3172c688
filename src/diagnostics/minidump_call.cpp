// Dump levels to MINIDUMP_TYPE flags, and the call into the platform's minidump writer.
#include "diagnostics/minidump_call.h"

namespace tessel::diagnostics {

std::uint32_t minidump_type(int level) {
  switch (level) {
    case 1: return 0x26;  // full memory, handle data, unloaded modules
    case 2: return 0x61;  // data segments, unloaded modules, indirectly referenced memory
    default: return 0x60;  // unloaded modules, indirectly referenced memory
  }
}

bool write_minidump_file(void*, std::uint32_t, EXCEPTION_POINTERS*, std::uint32_t) {
  return false;
}

}  // namespace tessel::diagnostics
