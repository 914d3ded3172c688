// Entry names: refused when they would be extracted outside the archive's folder or repeat an
// entry, stored in the ANSI code page and declared UTF-8 where they are, read back by the peers;
// file names of any bytes on POSIX; and the system's reason behind a failure.
#include <gtest/gtest.h>

#include <tessel/zip.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "archive_view.h"
#include "platform/exact_text.h"
#include "platform/handle.h"
#include "platform/message.h"
#include "platform/text.h"
#include "support/peer.h"
#include "zip/entry_rules.h"
#include "zip_support.h"

namespace {

using namespace zip_test;
namespace fs = std::filesystem;
using tessel::zip::EntryName;
using tessel::zip::NameFault;
using tessel_test::read_bytes;
using tessel_test::write_bytes;

constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";
constexpr std::uint16_t kUtf8Flag = 0x0800;

ZRESULT add_text(HZIP hz, const wchar_t* name, const std::string& text = "some text") {
  return ZipAdd(hz, name, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()));
}

std::string memory_archive(const std::function<void(HZIP)>& fill) {
  HZIP hz = CreateZip(nullptr, 1 << 20, nullptr);
  EXPECT_NE(nullptr, hz);
  if (hz == nullptr) return {};
  fill(hz);
  void* base = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(ZR_OK, ZipGetMemory(hz, &base, &size));
  std::string bytes(static_cast<char*>(base), size);
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
  return bytes;
}

std::size_t count_local_headers(const std::string& bytes) {
  std::size_t n = 0;
  for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 1))
    ++n;
  return n;
}

// Every way in which an entry can be added takes the same name rules.
const std::function<ZRESULT(HZIP, const wchar_t*)> kAdders[] = {
    [](HZIP h, const wchar_t* name) { return add_text(h, name); },
    [](HZIP h, const wchar_t* name) { return ZipAddFolder(h, name); },
};

TEST(NameRules, NamesThatLeaveTheExtractionFolderAreRefused) {
  struct Case {
    const wchar_t* name;
    NameFault fault;
  } cases[] = {
      {L"../evil.txt", NameFault::Parent},
      {L"a/../../b", NameFault::Parent},
      {L"a/..", NameFault::Parent},
      {L"..", NameFault::Parent},
      {L"..\\..\\evil.txt", NameFault::Parent},  // a Linux file may be named so
      {L"sub\\..\\..\\x", NameFault::Parent},
      {L"/etc/hostname", NameFault::Absolute},
      {L"\\abs", NameFault::Absolute},
      {L"\\etc\\cron.d\\x", NameFault::Absolute},
      {L"//server/share/x", NameFault::Absolute},
      {L"C:\\x", NameFault::Drive},
      {L"c:x", NameFault::Drive},
      {L"Z:", NameFault::Drive},
  };
  for (const Case& c : cases) {
    EntryName name;
    EXPECT_EQ(c.fault, tessel::zip::make_entry_name(c.name, false, name))
        << tessel::platform::to_utf8(c.name);
  }
  for (const auto& add : kAdders) {
    std::size_t good = 0;
    std::string bytes = memory_archive([&](HZIP hz) {
      for (const Case& c : cases) {
        EXPECT_EQ(ZR_ARGS, add(hz, c.name)) << tessel::platform::to_utf8(c.name);
        EXPECT_EQ(0u, GetZipSystemErrorZ());
        // The writer goes on with the next entry.
        EXPECT_EQ(ZR_OK, add(hz, (L"good" + std::to_wstring(good++)).c_str()));
      }
    });
    ArchiveView v = parse_archive(bytes);
    ASSERT_TRUE(v.ok()) << v.error;
    EXPECT_EQ(good, v.entries.size());
    // Nothing of a refused entry reached the output.
    EXPECT_EQ(good, count_local_headers(bytes));
  }
}

TEST(NameRules, HarmlessNamesAreStoredAsGiven) {
  struct Case {
    const wchar_t* given;
    bool folder;
    const char* stored;
  } cases[] = {
      {L"a..b", false, "a..b"},         {L"..a", false, "..a"},
      {L"a/...", false, "a/..."},       {L"./a", false, "./a"},
      {L"a/./b", false, "a/./b"},       {L"1:x", false, "1:x"},
      {L"ab:c", false, "ab:c"},         {L"dir\\file.txt", false, "dir/file.txt"},
      {L"dir", true, "dir/"},           {L"dir\\", true, "dir/"},
  };
  std::string bytes = memory_archive([&](HZIP hz) {
    for (const Case& c : cases) {
      if (c.folder)
        EXPECT_EQ(ZR_OK, ZipAddFolder(hz, (std::wstring(c.given) + L"-f").c_str()));
      else
        EXPECT_EQ(ZR_OK, add_text(hz, c.given)) << c.stored;
    }
  });
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(std::size(cases), v.entries.size());
  EXPECT_EQ("a..b", v.entries[0].name);
  EXPECT_EQ("dir/file.txt", v.entries[7].name);
  EXPECT_EQ("dir-f/", v.entries[8].name);
  for (const Case& c : cases) {
    EntryName name;
    ASSERT_EQ(NameFault::None, tessel::zip::make_entry_name(c.given, c.folder, name)) << c.stored;
    EXPECT_EQ(c.stored, name.bytes);
  }
}

TEST(NameRules, ANameAlreadyInTheArchiveIsRefused) {
  std::string bytes = memory_archive([](HZIP hz) {
    EXPECT_EQ(ZR_OK, add_text(hz, L"a.txt"));
    EXPECT_EQ(ZR_ARGS, add_text(hz, L"a.txt"));
    EXPECT_EQ(ZR_OK, add_text(hz, L"A.txt"));  // names differ by case on most systems
    EXPECT_EQ(ZR_OK, add_text(hz, L"x/y.txt"));
    EXPECT_EQ(ZR_ARGS, add_text(hz, L"x\\y.txt"));  // the same name once stored
    EXPECT_EQ(ZR_OK, ZipAddFolder(hz, L"dir"));
    EXPECT_EQ(ZR_ARGS, ZipAddFolder(hz, L"dir/"));
    EXPECT_EQ(ZR_ARGS, add_text(hz, L"dir/"));
    // A failed entry takes no name.
    EXPECT_EQ(ZR_ARGS, ZipAdd(hz, L"later.txt", nullptr, 0));
    EXPECT_EQ(ZR_OK, add_text(hz, L"later.txt"));
  });
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  std::vector<std::string> names;
  for (const CentralEntry& e : v.entries) names.push_back(e.name);
  EXPECT_EQ((std::vector<std::string>{"a.txt", "A.txt", "x/y.txt", "dir/", "later.txt"}), names);
  EXPECT_EQ(names.size(), count_local_headers(bytes));
}

// The code page a peer needs for names without flag bit 11, as the tools spell it.
std::string peer_encoding() {
  const unsigned cp = tessel::platform::ansi_code_page();
  return cp == 65001 ? "" : "CP" + std::to_string(cp);
}

TEST(NameEncoding, NamesAreDeclaredWhereTheyAreUtf8AndPeersReadThemBack) {
  // Each name either fits the ANSI code page exactly or is refused; none becomes another.
  const std::wstring names[] = {
      L"plain.txt",
      L"gr\u00FC\u00DFe.txt",                // in every Western code page
      L"caf\u00E9/cr\u00E8me.txt",
      L"\u65E5\u672C/\u8CC7\u6599.txt",      // not in CP1252
      L"\u20AC uro.txt",                     // CP1252 holds it at 0x80
      std::wstring(L"smile ") + static_cast<wchar_t>(0x263A) + L".txt",
  };
  const fs::path dir = tessel_test::scratch_dir("names_encoding");
  const fs::path archive = dir / "names.zip";
  HZIP hz = CreateZip(archive.wstring().c_str(), nullptr);
  ASSERT_NE(nullptr, hz);
  std::vector<std::wstring> stored;
  std::vector<std::string> stored_bytes;
  for (const std::wstring& name : names) {
    std::string ansi;
    const bool fits = tessel::platform::to_ansi_exact(name, ansi);
    EXPECT_EQ(fits ? ZR_OK : ZR_ARGS, add_text(hz, name.c_str())) << tessel::platform::to_utf8(name);
    if (!fits) continue;
    stored.push_back(name);
    stored_bytes.push_back(ansi);
  }
  ASSERT_EQ(ZR_OK, CloseZipZ(hz));
  if (!kWindows) {
    ASSERT_EQ(std::size(names), stored.size());  // UTF-8 holds them all
  }

  const std::string bytes = read_bytes(archive);
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(stored.size(), v.entries.size());
  const bool utf8 = tessel::platform::ansi_code_page() == 65001;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const CentralEntry& e = v.entries[i];
    const bool ascii = std::all_of(stored_bytes[i].begin(), stored_bytes[i].end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    EXPECT_EQ(stored_bytes[i], e.name);
    EXPECT_EQ(utf8 && !ascii, (e.flags & kUtf8Flag) != 0) << e.name;
    LocalEntry local;
    ASSERT_TRUE(parse_local(bytes, e, local));
    EXPECT_EQ(e.flags & kUtf8Flag, local.flags & kUtf8Flag) << e.name;
  }
  // Plain ASCII names never carry the flag: such archives are byte for byte as before.
  EXPECT_EQ(0, v.entries[0].flags & kUtf8Flag);

  std::string expected;
  for (const std::wstring& name : stored) expected += tessel::platform::to_utf8(name) + "\n";
  write_bytes(dir / "expected.txt", expected);
  tessel_test::expect_peer_ok(
      "sh " + tessel_test::shell_quote(TESSEL_SOURCE_DIR "/tests/zip/check_names.sh") + " " +
          tessel_test::shell_quote(tessel_test::host_path(archive)) + " " +
          tessel_test::shell_quote(tessel_test::host_path(dir / "expected.txt")) + " " +
          tessel_test::shell_quote(peer_encoding()) + " " +
          tessel_test::shell_quote(tessel_test::host_path(dir / "extracted")),
      "peers reading the names");
}

TEST(NameEncoding, AnEscapedByteOfAFileNameIsRefusedNotReplaced) {
  // L"caf\xDCE9.txt" is how a Latin-1 file name "caf\xE9.txt" reads on POSIX; on Windows it is
  // a lone surrogate. No code page holds it: storing '?' or U+FFFD would name another file.
  const std::wstring escaped = L"caf" + std::wstring(1, static_cast<wchar_t>(0xDCE9)) + L".txt";
  EntryName name;
  EXPECT_EQ(NameFault::Encoding, tessel::zip::make_entry_name(escaped, false, name));
  std::string bytes = memory_archive([&](HZIP hz) {
    EXPECT_EQ(ZR_ARGS, add_text(hz, escaped.c_str()));
    EXPECT_EQ(ZR_ARGS, ZipAddFolder(hz, escaped.c_str()));
  });
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  EXPECT_TRUE(v.entries.empty());
  EXPECT_EQ(0u, count_local_headers(bytes));
}

// A file's name on POSIX is bytes; one that is not UTF-8 comes through the wide API escaped.
// (Windows file names are UTF-16 text, never undecodable bytes.)
#if !defined(_WIN32)
TEST(FileNames, FilesNamedInAnyBytesCanBeZippedAndWritten) {
  const fs::path dir = tessel_test::scratch_dir("byte_names");
  const std::string latin1 = "caf\xE9";
  write_bytes(dir / (latin1 + ".txt"), "bytes of a Latin-1 name");
  const std::wstring wide_dir = tessel::platform::from_utf8_escaped(dir.string());
  const std::wstring input = wide_dir + L"/" + tessel::platform::from_utf8_escaped(latin1) + L".txt";
  const std::wstring output = wide_dir + L"/" + tessel::platform::from_utf8_escaped(latin1) + L".zip";

  HZIP hz = CreateZip(output.c_str(), nullptr);
  ASSERT_NE(nullptr, hz);
  EXPECT_EQ(ZR_OK, ZipAdd(hz, L"cafe.txt", input.c_str()));
  ASSERT_EQ(ZR_OK, CloseZipZ(hz));
  // The archive bears the very bytes of its name.
  const fs::path archive = dir / (latin1 + ".zip");
  ASSERT_TRUE(fs::exists(archive));
  // (The peers' manifest is UTF-8 text: they read a copy under a plain name.)
  fs::copy_file(archive, dir / "copy.zip");
  expect_peers_accept(dir / "copy.zip", {{"cafe.txt", "bytes of a Latin-1 name"}});
}
#endif

TEST(Reasons, TheSystemsReasonIsKeptBesideTheResult) {
  const fs::path dir = tessel_test::scratch_dir("reasons");
  fs::create_directories(dir / "folder");
  // The system's codes: errno on POSIX, GetLastError() on Windows.
  const unsigned long kNotFound = 2;  // ENOENT, ERROR_FILE_NOT_FOUND
  const unsigned long kPathNotFound = kWindows ? 3 : ENOENT;
  const unsigned long kFolder = kWindows ? 5 : EISDIR;  // ERROR_ACCESS_DENIED on Windows

  EXPECT_EQ(nullptr, CreateZip((dir / "missing" / "x.zip").wstring().c_str(), nullptr));
  EXPECT_EQ(kPathNotFound, GetZipSystemErrorZ());
  char text[64];
  FormatZipMessageZ(1, text, sizeof text);
  EXPECT_STREQ("Couldn't create/open file", text);  // the message stays the system's own

  HZIP hz = CreateZip(nullptr, 4096, nullptr);
  ASSERT_NE(nullptr, hz);
  EXPECT_EQ(0u, GetZipSystemErrorZ());
  EXPECT_EQ(ZR_NOFILE, ZipAdd(hz, L"a", (dir / "missing.txt").wstring().c_str()));
  EXPECT_EQ(kNotFound, GetZipSystemErrorZ());
  EXPECT_EQ(ZR_NOFILE, ZipAdd(hz, L"b", (dir / "folder").wstring().c_str()));
  EXPECT_EQ(kFolder, GetZipSystemErrorZ());
  EXPECT_FALSE(tessel::platform::system_error_message(GetZipSystemErrorZ()).empty());
  // A success clears it; so does a failure of no system call's making.
  EXPECT_EQ(ZR_OK, add_text(hz, L"ok.txt"));
  EXPECT_EQ(0u, GetZipSystemErrorZ());
  EXPECT_EQ(ZR_NOFILE, ZipAdd(hz, L"c", (dir / "missing.txt").wstring().c_str()));
  EXPECT_EQ(ZR_ARGS, add_text(hz, L"../d"));
  EXPECT_EQ(0u, GetZipSystemErrorZ());
  // A full memory block is the caller's size, not the system's fault.
  const std::string big = sample_random(8192);
  EXPECT_EQ(ZR_MEMSIZE, add_text(hz, L"big", big));
  EXPECT_EQ(0u, GetZipSystemErrorZ());
  CloseZipZ(hz);
}

TEST(Reasons, AWriteThatFailsGivesTheSystemsReason) {
  // A pipe whose reader has gone refuses every write.
  void* read_end = nullptr;
  void* write_end = nullptr;
  ASSERT_TRUE(tessel::platform::create_pipe(read_end, write_end));
  tessel::platform::close_handle(read_end);
  HZIP hz = CreateZipHandle(write_end, nullptr);
  ASSERT_NE(nullptr, hz);
  EXPECT_EQ(ZR_WRITE, add_text(hz, L"a.txt"));
  // EPIPE on POSIX; ERROR_NO_DATA (232) on Windows.
  EXPECT_EQ(kWindows ? 232u : static_cast<unsigned long>(EPIPE), GetZipSystemErrorZ());
  EXPECT_EQ(ZR_WRITE, CloseZipZ(hz));
  EXPECT_NE(0u, GetZipSystemErrorZ());
  tessel::platform::close_handle(write_end);
}

}  // namespace
