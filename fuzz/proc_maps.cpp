// The minidump writer's readers of what the system hands it: /proc/PID/maps lines and the ELF
// notes of a module (where the GNU build-id is looked for). The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/posix/minidump_job.h"

using namespace tessel::platform::minidump;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t n = size - 1;
  if (data[0] & 1) {
    ModuleInfo module;
    find_build_id(data + 1, n, module);
    if (module.build_id_size > sizeof module.build_id) std::abort();
    return 0;
  }
  static Mapping mappings[64];
  std::size_t count = parse_maps(text, n, mappings, 64);
  for (std::size_t i = 0; i < count; ++i) {
    const Mapping& m = mappings[i];
    if (m.end <= m.start || std::size_t{m.path_at} + m.path_size > n) std::abort();
    if (i > 0 && m.start < mappings[i - 1].end) std::abort();
  }
  return 0;
}
