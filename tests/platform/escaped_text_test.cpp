// Bytes that need not be UTF-8 against wide text: every byte string survives the round trip,
// no wide text reaches a byte string it does not stand for; and on POSIX, files named in such
// bytes open through every function that takes a wide path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <tessel/basic_excel.h>

#include "platform/env.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "platform/text.h"
#include "support/peer.h"

namespace {

using tessel::platform::from_utf8_escaped;
using tessel::platform::to_utf8_escaped;

std::wstring wide(std::initializer_list<unsigned> units) {
  std::wstring out;
  for (unsigned u : units) out += static_cast<wchar_t>(u);
  return out;
}

TEST(EscapedText, BytesMapToTextAndBack) {
  constexpr bool kUtf16 = sizeof(wchar_t) == 2;
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"empty", "", L""},
      {"ASCII", "plain/name.txt", L"plain/name.txt"},
      {"UTF-8", "caf\xC3\xA9", L"caf\u00E9"},
      {"Latin-1", "caf\xE9", wide({'c', 'a', 'f', 0xDCE9})},
      {"lone continuation", "a\x80" "b", wide({'a', 0xDC80, 'b'})},
      {"cut sequence", "\xE2\x82", wide({0xDCE2, 0xDC82})},
      // An overlong '/' must never turn into a separator.
      {"overlong slash", "\xC0\xAF", wide({0xDCC0, 0xDCAF})},
      {"UTF-8 of a surrogate", "\xED\xB3\xA9", wide({0xDCED, 0xDCB3, 0xDCA9})},
      {"past U+10FFFF", "\xF4\x90\x80\x80", wide({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
      {"four bytes", "\xF0\x9F\x98\x80",
       kUtf16 ? wide({0xD83D, 0xDE00}) : wide({0x1F600})},
      {"mixed", "\xFF" "\xC3\xA9" "\xFE", wide({0xDCFF, 0xE9, 0xDCFE})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, from_utf8_escaped(c.bytes)) << c.what;
    std::string back;
    EXPECT_TRUE(to_utf8_escaped(c.text, back)) << c.what;
    EXPECT_EQ(c.bytes, back) << c.what;
  }
  // The strict conversion is unchanged: what is not UTF-8 is not text.
  EXPECT_EQ(L"caf\uFFFD", tessel::platform::from_utf8("caf\xE9"));
}

TEST(EscapedText, EveryShortByteStringRoundTrips) {
  for (unsigned a = 1; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      std::string bytes{static_cast<char>(a), static_cast<char>(b), '\xA9'};
      if (b == 0) bytes = {static_cast<char>(a)};
      std::string back;
      ASSERT_TRUE(to_utf8_escaped(from_utf8_escaped(bytes), back)) << a << " " << b;
      ASSERT_EQ(bytes, back) << a << " " << b;
    }
  }
}

TEST(EscapedText, TextWithNoByteFormIsRefused) {
  const std::wstring cases[] = {
      wide({'a', 0xD800}),          // a surrogate that escapes no byte
      wide({0xDC7F}),               // just below the escapes
      wide({0xDD00}),               // just above them
      wide({0xDCC3, 0xDCA9}),       // would read back as U+00E9: one name, two spellings
      wide({'x', 0xDCF0, 0xDC9F, 0xDC98, 0xDC80}),
  };
  for (const std::wstring& text : cases) {
    std::string out = "stale";
    EXPECT_FALSE(to_utf8_escaped(text, out));
    EXPECT_EQ("", out);
  }
}

// A Linux file name is bytes; Windows names are UTF-16 and have no undecodable form.
#if !defined(_WIN32)
TEST(EscapedText, FilesNamedInAnyBytesOpenThroughWidePaths) {
  const std::filesystem::path dir = tessel_test::scratch_dir("byte_names");
  const std::string latin1 = "caf\xE9";
  tessel_test::write_bytes(dir / (latin1 + ".txt"), "Latin-1 name");
  const std::wstring folder = from_utf8_escaped(dir.string());
  const std::wstring name = from_utf8_escaped(latin1 + ".txt");
  const std::wstring path = tessel::platform::path_join(folder, name);

  std::vector<tessel::platform::FolderEntry> entries;
  ASSERT_TRUE(tessel::platform::list_folder(folder, entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(name, entries[0].name);  // not "caf\uFFFD.txt"
  EXPECT_TRUE(tessel::platform::file_exists(path));
  std::string bytes;
  ASSERT_TRUE(tessel::platform::read_file(path, bytes));
  EXPECT_EQ("Latin-1 name", bytes);
  void* handle = tessel::platform::open_file_for_reading(path);
  ASSERT_TRUE(tessel::platform::is_usable_handle(handle));
  tessel::platform::close_handle(handle);

  // A workbook saved and loaded under such a name.
  const std::wstring book_path = tessel::platform::path_join(folder, from_utf8_escaped(latin1 + ".xls"));
  {
    YExcel::BasicExcel book;
    book.New(1);
    book.GetWorksheet(0)->Cell(0, 0)->SetInteger(42);
    ASSERT_TRUE(book.SaveAs(book_path.c_str()));
  }
  EXPECT_TRUE(std::filesystem::exists(dir / (latin1 + ".xls")));
  YExcel::BasicExcel loaded;
  ASSERT_TRUE(loaded.Load(book_path.c_str()));
  EXPECT_EQ(42, loaded.GetWorksheet(0)->Cell(0, 0)->GetInteger());

  // Text with no byte form opens nothing, least of all the file its U+FFFD form would name.
  tessel_test::write_bytes(dir / "caf\xEF\xBF\xBD.txt", "another file");
  const std::wstring unpaired = tessel::platform::path_join(folder, wide({'c', 'a', 'f', 0xD800}) + L".txt");
  EXPECT_FALSE(tessel::platform::is_usable_handle(tessel::platform::open_file_for_reading(unpaired)));
  EXPECT_FALSE(tessel::platform::file_exists(unpaired));
}

TEST(EscapedText, TheEnvironmentKeepsItsBytes) {
  ASSERT_EQ(0, ::setenv("TESSEL_ESCAPED_TEST", "/tmp/caf\xE9", 1));
  std::optional<std::wstring> value = tessel::platform::environment_variable(L"TESSEL_ESCAPED_TEST");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(L"/tmp/caf" + wide({0xDCE9}), *value);
  ASSERT_TRUE(tessel::platform::set_environment_variable(L"TESSEL_ESCAPED_TEST", *value));
  EXPECT_STREQ("/tmp/caf\xE9", std::getenv("TESSEL_ESCAPED_TEST"));
  EXPECT_FALSE(tessel::platform::set_environment_variable(L"TESSEL_ESCAPED_TEST", wide({0xD800})));
  ::unsetenv("TESSEL_ESCAPED_TEST");
}
#endif

}  // namespace
