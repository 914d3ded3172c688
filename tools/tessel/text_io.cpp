// Arguments as UTF-8, taken from the platform's own form of the command line.
#include "text_io.h"

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "platform/text.h"

namespace tessel::cli {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return tessel::platform::command_line_utf8(argc, argv);
}

std::wstring path_argument(const std::string& argument) {
  return platform::from_utf8_escaped(argument);
}

std::string argument_of(const std::wstring& path) {
  std::string bytes;
  if (platform::to_utf8_escaped(path, bytes)) return bytes;
  return platform::to_utf8(path);
}

std::string shown_path(const std::wstring& path) {
  std::string out;
  std::size_t run = 0;  // start of the text not yet converted
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(path[i]);
    if (u < 0xDC80 || u > 0xDCFF) continue;
    out += platform::to_utf8(std::wstring_view(path).substr(run, i - run));
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(u - 0xDC00));
    out += hex;
    run = i + 1;
  }
  return out + platform::to_utf8(std::wstring_view(path).substr(run));
}

}  // namespace tessel::cli
