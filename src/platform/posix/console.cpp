// The command line and terminals on POSIX: argv is already UTF-8.
#include <unistd.h>

#include <cstdint>

#include "platform/console.h"

namespace tessel::platform {

std::vector<std::string> command_line_utf8(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool stderr_is_terminal() { return ::isatty(2) == 1; }

void* standard_input_handle() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(0)); }
void* standard_output_handle() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(1)); }

void set_binary_stdio() {}

}  // namespace tessel::platform
