// The integer option lookup: the text the host gives, read as _wtoi reads it, or the default.
#include <gtest/gtest.h>

#include <string>

#include "host/option_lookup.h"

namespace {

using tessel::host::GetIntOption;
using tessel::host::option_text_value;

TEST(OptionLookup, TextIsReadAsWtoiReadsIt) {
  struct Case {
    std::u16string text;
    int expected;
  } cases[] = {
      {u"6", 6},          {u" 12", 12},          {u"-3", -3},        {u"0", 0},
      {u"abc", 0},        {u"4 threads", 4},     {u"+", 0},          {u"99999999999", 2147483647},
      {u"\u30007", 7},    {u"\uFF18", 8},        {std::u16string(u"5\0" u"9", 3), 5},
      {u"\xD83D\xDE00" u"1", 0},  // a surrogate pair is a character, not a digit
      {u"\xD800" u"2", 0},        // an unpaired surrogate is kept as a unit, not a digit
  };
  for (const Case& c : cases)
    EXPECT_EQ(option_text_value(c.text.data(), c.text.size(), -77), c.expected)
        << testing::PrintToString(c.text);
}

TEST(OptionLookup, EmptyTextGivesTheDefault) {
  EXPECT_EQ(option_text_value(u"", 0, 42), 42);
  EXPECT_EQ(option_text_value(nullptr, 0, -1), -1);
}

TEST(OptionLookup, WithoutAConfigurationObjectEveryOptionHasItsDefault) {
  EXPECT_EQ(GetIntOption(L"ThreadPoolMaxThreadCount", 0), 0);
  EXPECT_EQ(GetIntOption(L"EnableThreadPool", 1), 1);
  EXPECT_EQ(GetIntOption(L"DumpType", 2), 2);
  EXPECT_EQ(GetIntOption(nullptr, 5), 5);
}

}  // namespace
