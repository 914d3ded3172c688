// 8-bit characters of BIFF8 are "compressed" UTF-16: each byte is the low half of a UTF-16
// unit, that is Latin-1.
#pragma once

#include <string>

namespace YExcel {

// Latin-1 <-> UTF-16 units; units above 0xFF narrow to '?'.
std::u16string WidenLatin1(const std::string& text);
std::string NarrowLatin1(const std::u16string& text);
bool FitsLatin1(const std::u16string& text);

}  // namespace YExcel
