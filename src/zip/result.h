// Result codes of the zip writer: their messages, and the last result kept for
// FormatZipMessageZ.
#pragma once

#include <tessel/zip.h>

namespace tessel::zip {

// The message for a code; "unknown zip result code" for any code not in the table.
const char* result_message(unsigned long code);

ZRESULT last_result();
// The last result and the system's error code behind it (0 when no system call failed).
void set_last_result(ZRESULT code, unsigned long system_error = 0);
unsigned long last_system_error();

}  // namespace tessel::zip
