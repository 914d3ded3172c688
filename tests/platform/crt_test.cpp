// _wtoi's conversion as the Windows runtime does it: white space, sign, digits, saturation.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/crt.h"

namespace {

using tessel::platform::wtoi;

// Checks wtoi against fixed results, against wide characters that resemble spaces once truncated,
// and on Windows against the runtime's _wtoi. The table covers leading white space, a single sign,
// digits of several scripts and the stop at the first other character. Values out of range stick
// at the int limits: 4294967297 gives INT_MAX, where wrapping to 32 bits would give 1.
TEST(Wtoi, Table) {
  // Literals such as L"\x00A0" L"5" are split because a hex escape would otherwise take the 5 as
  // another digit.
  struct Case {
    const wchar_t* text;
    int expected;
  } cases[] = {
      {L"42", 42},           {L" 42x", 42},          {L"-7", -7},          {L"+1", 1},
      {L"007", 7},           {L"", 0},               {L"x1", 0},           {L"abc", 0},
      {L"+", 0},             {L"-", 0},              {L"+-1", 0},          {L"--1", 0},
      {L"- 1", 0},           {L"1 2", 1},            {L"12.9", 12},        {L"-0", 0},
      {L"\t\n\v\f\r 8", 8},  {L"\x00A0" L"5", 5},    {L"\x3000" L"6", 6},  {L"\x2028-9", -9},
      {L"\x0085" L"5", 0},   {L"\x200B" L"5", 0},    {L"\xFEFF" L"5", 0},  {L"\x001C" L"5", 0},
      {L"\xFF11\xFF12", 12}, {L"\x0661\x0660", 10},  {L"\x0E53" L"4", 34}, {L"\x0BE6" L"1", 0},
      {L"2147483647", INT_MAX},   {L"2147483648", INT_MAX},   {L"99999999999999999999", INT_MAX},
      {L"-2147483648", INT_MIN},  {L"-2147483649", INT_MIN},  {L"4294967297", INT_MAX},
      {L"  -000000000000000000000000012", -12},
  };
  for (const Case& c : cases) EXPECT_EQ(wtoi(c.text), c.expected) << testing::PrintToString(std::wstring(c.text));
  EXPECT_EQ(wtoi(nullptr), 0);
}

TEST(Wtoi, OnlyUtf16UnitsCanBeWhiteSpace) {
  if constexpr (sizeof(wchar_t) == 4) {
    // U+12000 and U+13000 must not pass for U+2000 and U+3000 once cut to 16 bits.
    const wchar_t text[] = {static_cast<wchar_t>(0x12000), L'5', 0};
    const wchar_t other[] = {static_cast<wchar_t>(0x13000), L'5', 0};
    EXPECT_EQ(wtoi(text), 0);
    EXPECT_EQ(wtoi(other), 0);
  } else {
    GTEST_SUCCEED() << "wchar_t is one UTF-16 unit here";
  }
}

#if defined(_WIN32)
// Only the Windows target has the runtime's own _wtoi to compare with.
TEST(Wtoi, AgreesWithTheRuntimeOnEveryUnit) {
  int differences = 0;
  // Starts at 1 because a zero unit would end the string.
  for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
    const wchar_t c = static_cast<wchar_t>(unit);
    // The unit is tried before a digit, between digits and after a sign.
    const std::wstring texts[] = {std::wstring{c, L'7'}, std::wstring{L'1', c, L'3'},
                                  std::wstring{L'-', c, L'2'}};
    for (const std::wstring& text : texts) {
      // The counter rises only on a mismatch. All are counted, but only the first ten are printed.
      if (wtoi(text.c_str()) != _wtoi(text.c_str()) && ++differences <= 10)
        ADD_FAILURE() << "U+" << std::hex << unit << ": " << wtoi(text.c_str()) << " vs "
                      << _wtoi(text.c_str());
    }
  }
  EXPECT_EQ(differences, 0);
}
#endif

}  // namespace
