// Conversion to the ANSI code page that refuses what the code page cannot hold, for texts
// that must survive exactly (names inside archives), where to_ansi would put '?' instead.
#pragma once

#include <string>
#include <string_view>

namespace tessel::platform {

// False when some character has no form in the ANSI code page; `out` is then unspecified.
bool to_ansi_exact(std::wstring_view text, std::string& out);

}  // namespace tessel::platform
