// Windows C runtime functions that the POSIX C library lacks, with the Windows rules.
#pragma once

namespace tessel::platform {

// _wtoi: skips leading white space (is_crt_space), reads an optional sign and the decimal
// digits after it, and stops at the first other character. Digits are those the runtime reads
// in wide text: ASCII and the other scripts' blocks of ten (Arabic-Indic, Devanagari, ...,
// full width). No digits give 0; values beyond the range of int give INT_MAX or INT_MIN. A
// null text counts as empty.
//   L" 42x" => 42    L"-7" => -7    L"+1" => 1    L"x1" => 0    L"- 1" => 0
//   L"\x3000\xFF11\xFF12" => 12     L"99999999999" => INT_MAX    L"-2147483649" => INT_MIN
int wtoi(const wchar_t* text);

}  // namespace tessel::platform
