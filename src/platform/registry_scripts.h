// The registry scripts of resources/ as text, for POSIX, which has no resources: the build
// writes their definition (src/CMakeLists.txt). Windows reads them from REGISTRY resources.
#pragma once

namespace tessel::platform {

struct RegistryScript {
  unsigned id;
  const char* text;
};

extern const RegistryScript kRegistryScripts[2];

}  // namespace tessel::platform
