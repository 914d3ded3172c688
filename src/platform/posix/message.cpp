// Errors on POSIX: errno, strerror, and the error box as a line on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/message.h"
#include "platform/text.h"

namespace tessel::platform {

unsigned long last_error() { return static_cast<unsigned long>(errno); }
void set_last_error(unsigned long code) { errno = static_cast<int>(code); }

std::wstring system_error_message(unsigned long code) {
  char buffer[256];
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return from_utf8(text) + L"\r\n";
}

void show_error_box_default(const std::wstring& text) {
  std::string line = to_utf8(text);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace tessel::platform
