// CQvGlobalData::VersionCompare: the exact rules, including where they differ from ordinary
// version ordering.
#include <tessel/global_data.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr long kUnset = -99;

struct Case {
  const wchar_t* first;   // null: a null pointer
  const wchar_t* second;
  int returns;
  long result;            // kUnset: left alone
};

const Case kCases[] = {
    {L"1.0.0.1", L"1.0.0.2", 1, 1},  // the fourth component is never compared
    {L"2.0.0.0", L"10.0.0.0", 1, 2},  // numeric, not textual, order
    {L"1.10.0.0", L"1.9.0.0", 1, 3},
    {L"3.1.4.0", L"3.1.5.0", 1, 2},
    {L"3.1.5.0", L"3.1.4.0", 1, 3},
    {L"1.2", L"1.3", 1, 1},           // the last component has no dot after it
    {L"1.2.3", L"1.5", 1, 3},         // pass 2 compares 2 with the kept head 1
    {L"1.5", L"1.2.3", 1, 2},
    {L"1.0.", L"1.0.", 1, 1},
    {L"1.2.", L"1.3.", 1, 2},
    {L"7.", L"8.", 1, 2},
    {L".5", L"0.9", 1, 1},            // an empty head counts as 0
    {L"a.b", L"c.d", 1, 1},           // heads without digits count as 0
    {L" 7.x", L"7.y", 1, 1},          // leading blanks are skipped
    {L"-1.0", L"0.0", 1, 2},
    {L"+3.0", L"3.0", 1, 1},
    {L"1x.0", L"1.0", 1, 1},          // reading stops at the first other character
    {L"99999999999.0", L"2147483647.0", 1, 1},  // beyond int: the largest int
    {L"1..2.", L"1.0.3.", 1, 2},
    {L"5", L"1.0", 0, kUnset},
    {L"1.0", L"5", 0, kUnset},
    {L"1.0", L"", 0, kUnset},
    {L"", L"1.0", 0, kUnset},
    {nullptr, L"1.0", 0, kUnset},
    {L"1.0", nullptr, 0, kUnset},
    {nullptr, nullptr, 0, kUnset},
};

std::string show(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

TEST(VersionCompare, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(show(c.first) + " vs " + show(c.second));
    std::wstring first = c.first != nullptr ? c.first : L"";
    std::wstring second = c.second != nullptr ? c.second : L"";
    long result = kUnset;
    int returned = CQvGlobalData::VersionCompare(c.first != nullptr ? first.data() : nullptr,
                                                 c.second != nullptr ? second.data() : nullptr,
                                                 &result);
    EXPECT_EQ(returned, c.returns);
    EXPECT_EQ(result, c.result);
    // The texts are left as they were.
    if (c.first != nullptr) {
      EXPECT_EQ(first, c.first);
    }
    if (c.second != nullptr) {
      EXPECT_EQ(second, c.second);
    }
  }
}

TEST(VersionCompare, NoResultVariableMeansNoComparison) {
  std::wstring a = L"1.0.0", b = L"2.0.0";
  EXPECT_EQ(CQvGlobalData::VersionCompare(a.data(), b.data(), nullptr), 0);
}

}  // namespace
