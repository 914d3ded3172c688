// GUIDs as registry text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex, as
// StringFromGUID2 writes them.
#pragma once

#include <tessel/win32.h>

#include <string>
#include <string_view>

namespace tessel::platform {

std::wstring guid_to_text(const GUID& guid);
// Accepts the form above in either case, braces required; false for anything else.
bool guid_from_text(std::wstring_view text, GUID& guid);

}  // namespace tessel::platform
