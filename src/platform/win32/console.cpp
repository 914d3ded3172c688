// The command line and console on Windows: the wide command line, converted to UTF-8.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/text.h"
#include "platform/win32/windows.h"
#include <shellapi.h>

namespace tessel::platform {

// Supplies the arguments as UTF-8 and gives access to the standard streams. Arguments come from
// the process's wide command line, and argv is used, unconverted, only when splitting that line
// fails.
std::vector<std::string> command_line_utf8(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(to_utf8(wide[i]));
  // The array and its strings are one block, freed once after the last conversion.
  LocalFree(wide);
  return out;
}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

void* standard_input_handle() { return GetStdHandle(STD_INPUT_HANDLE); }
void* standard_output_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// Text mode would write each "\n" as "\r\n".
void set_binary_stdio() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace tessel::platform
