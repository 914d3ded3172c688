// Arguments as UTF-8, taken from the platform's own form of the command line.
#include "text_io.h"

#include "platform/console.h"

namespace tessel::cli {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return tessel::platform::command_line_utf8(argc, argv);
}

}  // namespace tessel::cli
