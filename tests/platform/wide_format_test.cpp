// The wide formatter gives the Windows runtime's text on every target.
#include <gtest/gtest.h>

#include <tessel/cstring.h>

#include <clocale>
#include <string>

#include "platform/crt.h"

namespace {

// Fixed inputs with the exact text expected of CStringW and wtoi. The fmt helper hands its
// variable arguments to FormatV, so each Case row holds a finished string by the time the loop
// compares it with the expected one. The later tests call CStringW directly. The white space test
// changes the locale of the whole process and restores it at its end.
struct Case {
  const wchar_t* expected;
  CStringW text;
};

CStringW fmt(const wchar_t* f, ...) {
  va_list a;
  va_start(a, f);
  CStringW s;
  s.FormatV(f, a);
  va_end(a);
  return s;
}

TEST(WideFormat, WindowsMeaningsOfConversions) {
  // In a wide format %s takes wide text here, where standard C would read a narrow string, and %S
  // and %hs take narrow text. %p gives 16 upper-case digits without a prefix, so 42 (0x2A) becomes
  // 000000000000002A.
  const Case cases[] = {
      {L"A Command Exception occurs at edit.cpp(120) \n ",
       fmt(L"A Command Exception occurs at %s(%d) \n ", L"edit.cpp", 120)},
      {L"000000000000002A", fmt(L"%p", reinterpret_cast<void*>(42))},
      {L"00000000C0000005", fmt(L"%p", reinterpret_cast<void*>(static_cast<uintptr_t>(0xC0000005u)))},
      {L"narrow", fmt(L"%S", "narrow")},
      {L"narrow", fmt(L"%hs", "narrow")},
      {L"wide", fmt(L"%ls", L"wide")},
      {L"  -7|0042|ff|FF", fmt(L"%4d|%04u|%x|%X", -7, 42u, 255u, 255u)},
      {L"1.50|2.5e+00", fmt(L"%.2f|%.1e", 1.5, 2.5)},
      {L"x|y", fmt(L"%c|%C", L'x', 'y')},
      {L"ab   |  cd", fmt(L"%-5s|%4s", L"ab", L"cd")},
      {L"100%", fmt(L"%d%%", 100)},
      {L"-1|4294967295", fmt(L"%ld|%lu", -1L, 4294967295UL)},
      {L"123456789012", fmt(L"%I64d", 123456789012LL)},
  };
  for (const Case& c : cases) EXPECT_EQ(CStringW(c.expected), c.text) << c.text.GetString();
}

// Trimming and _wtoi skip the same white space (the Windows runtime's), whatever locale the
// host has set: U+3000 and U+00A0 count, U+200B (not white space) does not.
TEST(CStringW, WhiteSpaceIgnoresTheLocale) {
  // Copied into a string because later setlocale calls may overwrite the text the returned pointer
  // refers to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    // A null result means the host lacks this locale; the current one is then unchanged and the
    // pass is skipped.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    SCOPED_TRACE(locale);
    CStringW s(L"\u3000\u00A0x\u00A0\u3000");
    EXPECT_EQ(CStringW(L"x"), s.Trim());
    EXPECT_EQ(CStringW(L"\u200Bx"), CStringW(L"\u200Bx").Trim());
    EXPECT_EQ(42, tessel::platform::wtoi(L"\u3000\u00A0 42"));
    EXPECT_EQ(0, tessel::platform::wtoi(L"\u200B42"));
  }
  std::setlocale(LC_ALL, before.c_str());
}

TEST(CStringW, TrimAndCompare) {
  CStringW s(L"  a b \t\r\n");
  // Trims a temporary copy, so s still has its leading blanks for the Trim that follows.
  EXPECT_EQ(CStringW(L"  a b"), CStringW(s).TrimRight());
  EXPECT_EQ(CStringW(L"a b"), s.Trim());
  EXPECT_EQ(0, CStringW(L"ABC").CompareNoCase(L"abc"));
  EXPECT_LT(CStringW(L"abc").Compare(L"abd"), 0);
  EXPECT_TRUE(CStringW().IsEmpty());
}

TEST(CStringW, LoadsTheLibraryNameFromTheStringTable) {
  CStringW s(L"before");
  ASSERT_TRUE(s.LoadString(100));
  EXPECT_EQ(CStringW(L"Tessel"), s);
  // A failed load must leave the string alone, so s keeps the text from id 100.
  EXPECT_FALSE(s.LoadString(4711));
  EXPECT_EQ(CStringW(L"Tessel"), s);
}

}  // namespace
