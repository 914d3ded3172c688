// GUID text in the registry's form: {Data1-Data2-Data3-Data4[0..1]-Data4[2..7]}.
#include "platform/guid_text.h"

#include <cwchar>

namespace tessel::platform {

std::wstring guid_to_text(const GUID& guid) {
  wchar_t buffer[40];
  // The text is 38 characters, so 40 leaves room for the terminator. Data1 is cast because %lX
  // expects an unsigned long.
  std::swprintf(buffer, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return buffer;
}

// Parses into local bytes and assigns guid last, so a rejected text leaves the caller's value
// untouched.
bool guid_from_text(std::wstring_view text, GUID& guid) {
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return false;
  unsigned char bytes[16];
  std::size_t pos = 1;
  int n = 0;
  // Bytes per group: 16 in all, so 32 digits, 4 hyphens and 2 braces make up the 38 characters
  // checked above, and pos cannot run past the end.
  for (int group : {4, 2, 2, 2, 6}) {
    for (int i = 0; i < group; ++i) {
      int v = 0;
      for (int k = 0; k < 2; ++k) {
        wchar_t c = text[pos++];
        int d = c >= L'0' && c <= L'9'   ? c - L'0'
                : c >= L'a' && c <= L'f' ? c - L'a' + 10
                : c >= L'A' && c <= L'F' ? c - L'A' + 10
                                         : -1;
        if (d < 0) return false;
        v = v * 16 + d;
      }
      bytes[n++] = static_cast<unsigned char>(v);
    }
    // After the last group n is 16 and pos stands on the closing brace, so no hyphen is expected.
    if (n < 16 && text[pos++] != L'-') return false;
  }
  GUID g{};
  // The digits come most significant first. The cast keeps a first byte of 0x80 or more from
  // shifting into int's sign bit.
  g.Data1 = (static_cast<unsigned long>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) |
            bytes[3];
  g.Data2 = static_cast<unsigned short>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<unsigned short>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  guid = g;
  return true;
}

}  // namespace tessel::platform
