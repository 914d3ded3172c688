// Exact ANSI conversion on POSIX, where the ANSI code page is UTF-8: every Unicode scalar value
// has a form; surrogates and values past U+10FFFF have none.
#include "platform/exact_text.h"

#include <cstdint>

#include "platform/text.h"

namespace tessel::platform {

bool to_ansi_exact(std::wstring_view text, std::string& out) {
  out.clear();
  for (wchar_t wc : text) {
    auto c = static_cast<std::uint32_t>(wc);
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  }
  out = to_utf8(text);
  return true;
}

}  // namespace tessel::platform
