// The last system error, its text, and the one error box the library may show.
#pragma once

#include <string>

namespace tessel::platform {

// GetLastError() on Windows, errno elsewhere.
unsigned long last_error();
void set_last_error(unsigned long code);
// The system's message text for an error code, with the system's own line break at the end.
std::wstring system_error_message(unsigned long code);

// Shows `text` as an error box with no owner and an empty caption and waits until it is
// closed. On POSIX it writes one line to standard error. A host may install its own handler.
void show_error_box(const std::wstring& text);
using ErrorBoxHandler = void (*)(const wchar_t* text);
ErrorBoxHandler set_error_box_handler(ErrorBoxHandler handler);

}  // namespace tessel::platform
