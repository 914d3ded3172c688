// The crash report: its lines for given facts, the file it writes, and the system facts it
// gathers on each target.
#include <gtest/gtest.h>

#include <tessel/sys_err_dump.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/crash_report.h"
#include "diagnostics/os_text.h"
#include "platform/system_info.h"
#include "support/peer.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using tessel::diagnostics::ReportFacts;
namespace fs = std::filesystem;

// The platform is a string the build defines, compared at compile time. Tests that branch on it
// with a plain if still compile both branches on each target, while code that needs POSIX headers
// sits in #if blocks instead.
constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

// Facts whose parts add up, so that LinesInOrderWithCrLf can check the arithmetic as well as the
// wording: committed is 100 + 50 + 150 = 300 MB and reserved is 0 + 0.5 + 1023.5 = 1024 MB. Tests
// that need other facts change one or two fields of the returned copy.
ReportFacts sample_facts() {
  ReportFacts f;
  f.exception_type = 0;
  f.dump_level = 0;
  f.product_name = "Tessel";
  f.product_version = "1.0.0.0";
  f.os = L"Windows 11 23H2 10.0(22631) ";
  // The stray 123 and 7 bytes must vanish when the figures are turned into whole megabytes: 5 GiB
  // + 123 bytes is reported as 5120 MB, and 127 TiB + 7 bytes as 133169152 MB.
  f.memory = {16ull << 30, (5ull << 30) + 123, 128ull << 40, (127ull << 40) + 7};
  f.census.committed = 300ull << 20;
  f.census.committed_image = 100ull << 20;
  f.census.committed_mapped = 50ull << 20;
  f.census.committed_private = 150ull << 20;
  f.census.reserved = 1ull << 30;
  f.census.reserved_image = 0;
  f.census.reserved_mapped = 1ull << 19;
  f.census.reserved_private = (1ull << 30) - (1ull << 19);
  // Free is what remains of 8 TiB after the committed and reserved parts. No total is stored, so
  // the report has to sum it: 8387284 + 300 + 1024 = 8388608 MB.
  f.census.free = (8ull << 40) - (300ull << 20) - (1ull << 30);
  f.error_count = 3;
  f.gui = {12, 7};
  return f;
}

// Splits only at CR LF and drops the terminators. A terminator at the very end adds no empty line,
// but an unterminated tail is kept as the last line. The report closes with a blank line, so it
// comes out as 28 lines, the last one empty at index 27; the tests below rely on these fixed
// positions. A bare line feed would stay inside its line.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(CrashReport, LinesInOrderWithCrLf) {
  std::string bytes =
      tessel::diagnostics::report_bytes(tessel::diagnostics::report_text(sample_facts()));
  // The comparison is byte for byte, so the uneven trailing spaces count: two after Total, one
  // after Free and Commit, none after Reserved. The space that ends the OS line comes from the OS
  // text itself and is not trimmed.
  const std::string expected =
      "<ExceptionInfo>\r\n"
      " ExceptionType: Unhandled\r\n"
      " DumpLevel: Normal\r\n"
      "</ExceptionInfo>\r\n"
      "\r\n"
      "<ProductInfo>\r\n"
      " Product name: Tessel\r\n"
      " Version: 1.0.0.0\r\n"
      "</ProductInfo>\r\n"
      "\r\n"
      "<SystemInfo>\r\n"
      " OS: Windows 11 23H2 10.0(22631) \r\n"
      " Total Physical Memory: 16384 MB\r\n"
      " Available Physical Memory: 5120 MB\r\n"
      " Total virtual Memory: 134217728 MB\r\n"
      " Available virtual Memory: 133169152 MB\r\n"
      "</SystemInfo>\r\n"
      "\r\n"
      "<ProcessInfo>\r\n"
      " Error Count: 3\r\n"
      " Total:8388608.00 MB  \r\n"
      " Free:8387284.00 MB \r\n"
      " Commit:300.00 MB (Img:100.00 MB Map:50.00 MB Pri:150.00 MB) \r\n"
      " Reserved:1024.00 MB (Img:0.00 MB Map:0.50 MB Pri:1023.50 MB)\r\n"
      " GDI resource handle count: 12\r\n"
      " User resource handle count: 7\r\n"
      "</ProcessInfo>\r\n"
      "\r\n";
  EXPECT_EQ(expected, bytes);
}

TEST(CrashReport, TypeAndLevelNames) {
  struct Case {
    int type, level;
    const char* type_line;
    const char* level_line;
  };
  // Zero is the only value with a name of its own. Every other type tried here reads SEH and every
  // other level reads Full, including the middle level 1 and the out-of-range 7 and -1.
  const Case cases[] = {
      {0, 0, " ExceptionType: Unhandled", " DumpLevel: Normal"},
      {1, 2, " ExceptionType: SEH", " DumpLevel: Full"},
      {1, 1, " ExceptionType: SEH", " DumpLevel: Full"},
      {7, -1, " ExceptionType: SEH", " DumpLevel: Full"},
  };
  for (const Case& c : cases) {
    ReportFacts f = sample_facts();
    f.exception_type = c.type;
    f.dump_level = c.level;
    auto lines = lines_of(tessel::diagnostics::report_bytes(tessel::diagnostics::report_text(f)));
    // Stops the test before a short report is indexed out of range.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(c.type_line, lines[1]) << c.type << "/" << c.level;
    EXPECT_EQ(c.level_line, lines[2]) << c.type << "/" << c.level;
  }
}

TEST(CrashReport, TextOutsideTheCodePageBecomesQuestionMarks) {
  ReportFacts f = sample_facts();
  // An accented letter, two Chinese characters and one character beyond the 16-bit range, which
  // takes two wchar_t units on Windows and one on Linux.
  f.os = L"Syst\u00e8me \u4e2d\u6587 \U0001F600";
  auto lines = lines_of(tessel::diagnostics::report_bytes(tessel::diagnostics::report_text(f)));
  ASSERT_GE(lines.size(), 12u);
  // Every line survives whatever the code page makes of the characters.
  EXPECT_EQ(28u, lines.size());
  EXPECT_EQ(" Total Physical Memory: 16384 MB", lines[12]);
  // Only the plain ASCII start is compared, because what follows depends on the code page in use.
  EXPECT_EQ(0u, lines[11].rfind(" OS: Syst", 0)) << lines[11];
}

TEST(CrashReport, ProductVersionHasFourNumbers) {
  using tessel::diagnostics::four_part_version;
  EXPECT_EQ("1.0.0.0", four_part_version("1.0.0"));
  EXPECT_EQ("2.5.0.0", four_part_version("2.5"));
  EXPECT_EQ("1.2.3.4", four_part_version("1.2.3.4"));
  EXPECT_EQ("0.0.0.0", four_part_version(""));
}

// The Windows version records that the OS line names, GetVersionExW's answer first and, for
// a 6.2 answer, RtlGetVersion's.
TEST(CrashReport, WindowsVersionNames) {
  using tessel::platform::WindowsVersion;
  // One row holds the scripted answers of both version calls and the complete OS text. The text
  // puts a space after the build number even when no service pack follows, hence the trailing
  // space in most rows.
  struct Case {
    bool ex_ok;
    WindowsVersion ex;
    bool rtl_ok;
    WindowsVersion rtl;
    const wchar_t* expected;
  };
  // Fixes the platform id at 2, the value the check at the end of the loop requires before the
  // second call may be made. The row for another platform therefore builds its record by hand.
  auto v = [](std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint8_t type,
              const wchar_t* sp = L"") {
    return WindowsVersion{major, minor, build, 2, type, sp};
  };
  const WindowsVersion none{};
  // The same build can yield two names: 10.0.14393 is Windows 10 1607 for type 1 and Windows
  // Server 2016 for type 3. A build without a name for its type keeps only the family, so 20348
  // with type 1 is plain "Windows" and 22631 with type 3 is "Windows Server". The last row shows a
  // failed first call: a fixed message with zero numbers, and no second question.
  const Case cases[] = {
      {true, v(10, 0, 22631, 1), false, none, L"Windows 11 23H2 10.0(22631) "},
      {true, v(10, 0, 14393, 3), false, none, L"Windows Server 2016 10.0(14393) "},
      {true, v(10, 0, 14393, 1), false, none, L"Windows 10 1607 10.0(14393) "},
      {true, v(10, 0, 26100, 2), false, none, L"Windows Server 2025 10.0(26100) "},
      {true, v(10, 0, 26100, 1), false, none, L"Windows 11 24H2 10.0(26100) "},
      {true, v(10, 0, 10240, 1), false, none, L"Windows 10 1507 10.0(10240) "},
      {true, v(10, 0, 19045, 1), false, none, L"Windows 10 22H2 10.0(19045) "},
      {true, v(10, 0, 20348, 3), false, none, L"Windows Server 2022 10.0(20348) "},
      {true, v(10, 0, 20348, 1), false, none, L"Windows 10.0(20348) "},
      {true, v(10, 0, 99999, 1), false, none, L"Windows 10.0(99999) "},
      {true, v(10, 0, 22631, 3), false, none, L"Windows Server 10.0(22631) "},
      {true, v(6, 3, 9600, 1), false, none, L"Windows 8.1 6.3(9600) "},
      {true, v(6, 3, 9600, 3), false, none, L"Windows Server 2012 R2 6.3(9600) "},
      {true, v(6, 1, 7601, 1, L"Service Pack 1"), false, none, L"Windows 7 6.1(7601) Service Pack 1"},
      {true, v(6, 1, 7601, 2), false, none, L"Windows Server 2008 R2 6.1(7601) "},
      {true, v(6, 0, 6002, 1), false, none, L"Windows Vista 6.0(6002) "},
      {true, v(6, 0, 6002, 3), false, none, L"Windows Server 2008 6.0(6002) "},
      {true, v(5, 2, 3790, 1), false, none, L"Windows Server 2003 5.2(3790) "},
      {true, v(5, 1, 2600, 1, L"Service Pack 3"), false, none, L"Windows XP 5.1(2600) Service Pack 3"},
      {true, v(5, 0, 2195, 1), false, none, L"Windows 2000 5.0(2195) "},
      {true, v(4, 0, 1381, 1), false, none, L"Windows NT 4.0(1381) "},
      {true, v(7, 0, 1, 1), false, none, L"Windows NT 7.0(1) "},
      // 6.2 is what Windows tells programs without a manifest for newer versions.
      {true, v(6, 2, 9200, 1), true, v(10, 0, 22631, 1), L"Windows 11 23H2 10.0(22631) "},
      {true, v(6, 2, 9200, 3), true, v(10, 0, 17763, 3), L"Windows Server 2019 10.0(17763) "},
      {true, v(6, 2, 9200, 1), false, v(10, 0, 22631, 1), L"Windows 8 6.2(9200) "},
      {true, v(6, 2, 9200, 3), false, none, L"Windows Server 2012 6.2(9200) "},
      // RtlGetVersion is asked only about a 6.2 answer.
      {true, v(6, 3, 9600, 1), true, v(10, 0, 22631, 1), L"Windows 8.1 6.3(9600) "},
      {true, WindowsVersion{4, 10, 1998, 1, 0, L" A"}, false, none,
       L"Windows Unknown Version 4.10(1998)  A"},
      {false, none, false, none, L"Not able to get OS information 0.0(0) "},
  };
  for (const Case& c : cases) {
    // Fresh for each row. The lambdas below capture it and the row by reference, so the source
    // must not be used after its iteration ends.
    bool rtl_asked = false;
    tessel::diagnostics::WindowsVersionSource source;
    source.version_ex = [&](WindowsVersion& out) {
      out = c.ex;
      return c.ex_ok;
    };
    // On failure the output is left alone and only false is returned. The row with a 6.2 answer, a
    // failing second call and a 10.0 record must therefore still say Windows 8.
    source.rtl_version = [&](WindowsVersion& out) {
      rtl_asked = true;
      if (c.rtl_ok) out = c.rtl;
      return c.rtl_ok;
    };
    EXPECT_EQ(std::wstring(c.expected), tessel::diagnostics::windows_os_text(source));
    // Restates the rule for asking the second source: the first call succeeded, the platform is 2
    // and the version is exactly 6.2. A row with the right text still fails if the question was
    // asked needlessly or skipped.
    EXPECT_EQ(c.ex_ok && c.ex.platform_id == 2 && c.ex.major == 6 && c.ex.minor == 2, rtl_asked)
        << std::string(c.expected, c.expected + wcslen(c.expected));
  }
}

// The distribution is the last field of the record but comes first in the text. When it is empty
// its separating space goes too, so the text starts directly with the system name.
TEST(CrashReport, UnixSystemName) {
  tessel::platform::UnixRelease r{L"Linux", L"6.1.0-18-amd64", L"#1 SMP Debian 6.1.76-1",
                                  L"x86_64", L"Debian GNU/Linux 12 (bookworm)"};
  EXPECT_EQ(L"Debian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64 #1 SMP Debian 6.1.76-1 x86_64",
            tessel::diagnostics::unix_os_text(r));
  r.distribution.clear();
  EXPECT_EQ(L"Linux 6.1.0-18-amd64 #1 SMP Debian 6.1.76-1 x86_64",
            tessel::diagnostics::unix_os_text(r));
}

std::string read_file(const fs::path& p) { return tessel_test::read_bytes(p); }

TEST(DumpLogFile, WritesTheFourSectionsOfThisProcess) {
  fs::path dir = tessel_test::scratch_dir("report");
  fs::path path = dir / "ErrorInfo.log";
  // An existing file shows that the new report replaces old content: if it were appended, the
  // search for "older" below would find it.
  tessel_test::write_bytes(path, "an older report that is much longer than nothing at all\n");
  CQvSysErrDump::DumpLogFile(CQvSysErrDump::SEH, CQvSysErrDump::Data, path.wstring().c_str());
  std::string bytes = read_file(path);
  auto lines = lines_of(bytes);
  // Everything below indexes by line number, so a wrong count ends the test here and prints the
  // whole report.
  ASSERT_EQ(28u, lines.size()) << bytes;
  EXPECT_EQ(std::string::npos, bytes.find("older"));
  EXPECT_EQ(" ExceptionType: SEH", lines[1]);
  EXPECT_EQ(" DumpLevel: Full", lines[2]);
  EXPECT_EQ(" Product name: Tessel", lines[6]);
  EXPECT_EQ(" Version: " + tessel::diagnostics::four_part_version(TESSEL_VERSION_STRING), lines[7]);
  // Compared with the count as it stands now, not with zero, because other tests in the same
  // process may have raised it. This also requires that writing the report does not itself count
  // an error.
  EXPECT_EQ(" Error Count: " + std::to_string(CQvSysErrDump::GetErrCount()), lines[19]);
  // These are the blank lines that close the four sections.
  for (std::size_t i : {4u, 9u, 17u, 27u}) EXPECT_EQ("", lines[i]) << i;
  EXPECT_EQ("</ProcessInfo>", lines[26]);
  // No bare line feed anywhere.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << i;
    }
  }

  // The figures are this machine's: some physical memory, a user address space, a census
  // whose parts add up and that counts this process's own code and heap.
  auto number_after = [&](std::size_t line, const char* prefix) {
    // The prefix must open the line. The conversion then stops at the first character that is not
    // part of a number, so " Commit:300.00 MB (Img:..." gives 300 and the parts in brackets are
    // ignored. It throws if no number follows.
    EXPECT_EQ(0u, lines[line].rfind(prefix, 0)) << lines[line];
    return std::stod(lines[line].substr(std::strlen(prefix)));
  };
  double total_physical = number_after(12, " Total Physical Memory: ");
  double available_physical = number_after(13, " Available Physical Memory: ");
  double total_virtual = number_after(14, " Total virtual Memory: ");
  double available_virtual = number_after(15, " Available virtual Memory: ");
  EXPECT_GT(total_physical, 0);
  EXPECT_LE(available_physical, total_physical);
  EXPECT_GT(total_virtual, 1024.0 * 1024);  // more than a terabyte of address space
  EXPECT_LT(available_virtual, total_virtual);
  double census_total = number_after(20, " Total:");
  double free = number_after(21, " Free:");
  double commit = number_after(22, " Commit:");
  double reserved = number_after(23, " Reserved:");
  // Four figures printed with two decimals can each be off by 0.005, which adds up to 0.02.
  EXPECT_NEAR(census_total, free + commit + reserved, 0.02);
  EXPECT_GT(commit, 1.0);

  if (kWindows) {
    EXPECT_EQ(0u, lines[11].rfind(" OS: Windows", 0)) << lines[11];
  } else {
    // Searched for anywhere in the line, as a distribution name may come before it. Without one,
    // the space after "OS:" still satisfies the leading space.
    EXPECT_NE(std::string::npos, lines[11].find(" Linux ")) << lines[11];
    EXPECT_EQ(" GDI resource handle count: 0", lines[24]);
    EXPECT_EQ(" User resource handle count: 0", lines[25]);
  }
}

// Unlike DumpExceptionInfoFile, DumpLogFile makes no missing folders: the write simply fails and
// the parent stays absent.
TEST(DumpLogFile, PathInAMissingFolderWritesNothing) {
  fs::path dir = tessel_test::scratch_dir("missing");
  fs::path path = dir / "no-such-folder" / "ErrorInfo.log";
  CQvSysErrDump::DumpLogFile(CQvSysErrDump::Unhandled, CQvSysErrDump::Normal,
                             path.wstring().c_str());
  EXPECT_FALSE(fs::exists(path.parent_path()));
  CQvSysErrDump::DumpLogFile(CQvSysErrDump::Unhandled, CQvSysErrDump::Normal, nullptr);
  CQvSysErrDump::DumpLogFile(CQvSysErrDump::Unhandled, CQvSysErrDump::Normal, L"");
  // Covers all three calls: neither the unreachable path nor the null and empty ones leave
  // anything in the folder.
  EXPECT_TRUE(fs::is_empty(dir));
}

#if !defined(_WIN32)
// Reports may hold secrets: only their owner may read them. (Windows files take their
// folder's access list.)
TEST(DumpLogFile, OnlyTheOwnerMayReadIt) {
  fs::path dir = tessel_test::scratch_dir("mode");
  fs::path path = dir / "ErrorInfo.log";
  CQvSysErrDump::DumpLogFile(CQvSysErrDump::Unhandled, CQvSysErrDump::Normal,
                             path.wstring().c_str());
  struct stat st{};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  // The mask drops the file type bits and keeps the nine permission bits, which must be read and
  // write for the owner alone.
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path());
  EXPECT_EQ(1u, left.size()) << "a temporary file was left behind";
}
#endif

}  // namespace
