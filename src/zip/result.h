// Result codes of the zip writer: their messages, and the last result kept for
// FormatZipMessageZ.
#pragma once

#include <tessel/zip.h>

namespace tessel::zip {

// The message for a code; "unknown zip result code" for any code not in the table.
const char* result_message(unsigned long code);

ZRESULT last_result();
void set_last_result(ZRESULT code);

}  // namespace tessel::zip
