// The integer option lookup over a fake configuration-option object: the text it gives, read
// as _wtoi reads it, or the default when there is no object, no interface, no text; every
// reference and text given back.
#include <gtest/gtest.h>

#include <tessel/global_data.h>

#include <string>

#include "host/option_lookup.h"
#include "support/fake_host.h"

namespace {

using tessel::host::GetIntOption;
using tessel::host::option_text_value;
using tessel_test::FakeCfgOption;
using tessel_test::FakeObject;

// Deposits `object` as the host's configuration-option object for the life of the guard.
class DepositedOption {
public:
  explicit DepositedOption(IUnknown* object) { CQvGlobalData::SetCfgInternalOption(object); }
  ~DepositedOption() { CQvGlobalData::SetCfgInternalOption(nullptr); }
  DepositedOption(const DepositedOption&) = delete;
  DepositedOption& operator=(const DepositedOption&) = delete;
};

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
  EXPECT_EQ(option_text_value(u"", 0, 42), 42);
  EXPECT_EQ(option_text_value(nullptr, 0, -1), -1);
}

TEST(OptionLookup, WithoutAConfigurationObjectEveryOptionHasItsDefault) {
  DepositedOption none(nullptr);
  EXPECT_EQ(GetIntOption(L"ThreadPoolMaxThreadCount", 0), 0);
  EXPECT_EQ(GetIntOption(L"EnableThreadPool", 1), 1);
  EXPECT_EQ(GetIntOption(L"DumpType", 2), 2);
}

TEST(OptionLookup, AnObjectWithoutTheInterfaceGivesTheDefault) {
  FakeObject plain;
  {
    DepositedOption deposited(&plain);
    EXPECT_EQ(GetIntOption(L"DumpType", 9), 9);
    EXPECT_EQ(plain.refs(), 2u);  // the global data's own reference, nothing more
  }
  EXPECT_EQ(plain.refs(), 1u);
}

TEST(OptionLookup, ReadsTheObjectsTextOrFallsBack) {
  FakeCfgOption option;
  option.set(L"six", L"6");
  option.set(L"empty", L"");
  option.set(L"words", L"many");
  option.set(L"negative", L" -12 ");
  DepositedOption deposited(&option);
  const ULONG refs = option.refs();

  struct Case {
    const wchar_t* name;
    int expected;
  } cases[] = {{L"six", 6}, {L"empty", -5}, {L"words", 0}, {L"negative", -12}, {L"missing", -5}};
  for (const Case& c : cases) EXPECT_EQ(GetIntOption(c.name, -5), c.expected) << c.name;
  EXPECT_EQ(option.refs(), refs) << "the queried interface is released again";
  EXPECT_EQ(option.asked(),
            (std::vector<std::wstring>{L"six", L"empty", L"words", L"negative", L"missing"}));
  EXPECT_EQ(GetIntOption(nullptr, 3), 3);
  EXPECT_EQ(option.asked().size(), 5u);
}

// A configuration object that answers in the odd ways a host's might.
class OddOption : public FakeCfgOption {
public:
  enum Mode { kSucceedsWithoutText, kFailsLeavingText };
  explicit OddOption(Mode mode) : mode_(mode) {}
  STDMETHOD(GetInternalOption)(const wchar_t*, BSTR* value) override {
    *value = mode_ == kFailsLeavingText ? tessel_test::make_bstr(L"7") : nullptr;
    return mode_ == kFailsLeavingText ? E_FAIL : S_OK;
  }

private:
  Mode mode_;
};

TEST(OptionLookup, ANullTextOrAFailedCallGivesTheDefault) {
  // The text a failed call leaves is freed all the same (the leak checker sees it otherwise).
  for (OddOption::Mode mode : {OddOption::kSucceedsWithoutText, OddOption::kFailsLeavingText}) {
    OddOption option(mode);
    DepositedOption deposited(&option);
    EXPECT_EQ(GetIntOption(L"DumpType", 4), 4) << mode;
  }
}

}  // namespace
