// Named integer settings from the host's configuration-option object.
#pragma once

#include <cstddef>

namespace tessel::host {

// The value of the option `name` as the host's configuration-option object gives it, read as
// _wtoi reads a text; `defaultValue` when there is no such object, it does not answer, or the
// text it gives is empty.
int GetIntOption(const wchar_t* name, int defaultValue);

// The text of an option converted as _wtoi converts it, or `defaultValue` when the text is
// empty (no units). The text may hold any 16-bit units, a NUL among them (which ends it).
int option_text_value(const char16_t* text, std::size_t units, int defaultValue);

}  // namespace tessel::host
