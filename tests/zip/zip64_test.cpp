// Past the 32-bit and 16-bit fields: entries of more than 4 GiB, archives whose headers lie past
// 4 GiB, more than 65535 entries. The large inputs are sparse files and the far archives start
// past a sparse gap, so nothing large reaches the disk; peers judge every archive.
#include <gtest/gtest.h>

#include <tessel/zip.h>

#include <cstdio>
#include <cwchar>

#include "archive_view.h"
#include "platform/handle.h"
#include "support/peer.h"
#include "zip_support.h"

namespace {

using namespace zip_test;
namespace fs = std::filesystem;
using tessel_test::expect_peer_ok;
using tessel_test::host_path;
using tessel_test::read_bytes;
using tessel_test::shell_quote;
using tessel_test::write_bytes;

constexpr std::uint64_t kFourGib = 0x100000000ull;

ZRESULT add_text(HZIP hz, const wchar_t* name, const std::string& text) {
  return ZipAdd(hz, name, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()));
}

// unzip, 7z, Python's zipfile and bsdtar (from a pipe) test every entry's CRC; Python also
// checks the names and sizes, bsdtar the total size.
void expect_peers_accept_sizes(const fs::path& archive,
                               const std::vector<std::pair<std::string, std::uint64_t>>& entries,
                               const std::string& password) {
  const std::string a = shell_quote(host_path(archive));
  const std::string pw = shell_quote(password);
  const bool locked = !password.empty();
  expect_peer_ok("unzip -tq " + (locked ? "-P " + pw + " " : std::string()) + a, "unzip -t");
  expect_peer_ok("7z t -bd " + (locked ? "-p" + pw + " " : std::string()) + a + " </dev/null",
                 "7z t");
  std::string expected;
  std::uint64_t total = 0;
  for (const auto& [name, size] : entries) {
    expected += " " + shell_quote(name + "=" + std::to_string(size));
    total += size;
  }
  expect_peer_ok(std::string(tessel_test::python()) + " " +
                     shell_quote(TESSEL_SOURCE_DIR "/tests/zip/check_zip_sizes.py") + " " + a +
                     " " + pw + expected,
                 "python zipfile");
  expect_peer_ok("test \"$(cat " + a + " | bsdtar -xOf -" +
                     (locked ? " --passphrase " + pw : std::string()) + " | wc -c)\" -eq " +
                     std::to_string(total),
                 "bsdtar streaming");
}

enum class Out { File, Pipe };

struct BigCase {
  const char* label;
  Out out;
  unsigned threads;
  const char* password;
};

// An entry of 4 GiB + 1 MiB (zeros, which deflate fast): zip64 sizes in its local header (with
// the real values once known, or in a 24-byte data descriptor) and in its central header.
TEST(Zip64, EntryPastFourGibibytes) {
  const BigCase cases[] = {
      {"file, one stream", Out::File, 1, ""},
      {"pipe, pieces, encrypted", Out::Pipe, 4, "big secret"},
  };
  const fs::path dir = tessel_test::scratch_dir("big");
  const fs::path big = dir / "big.bin";
  const std::uint64_t size = kFourGib + (1u << 20);
  write_bytes(big, "");
  fs::resize_file(big, size);
  int n = 0;
  for (const BigCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = dir / ("big" + std::to_string(n++) + ".zip");
    DrainingPipe drain;
    const char* password = *c.password != 0 ? c.password : nullptr;
    HZIP hz = c.out == Out::Pipe ? CreateZipHandle(drain.write_end(), password)
                                 : CreateZip(archive.wstring().c_str(), password);
    ASSERT_NE(nullptr, hz);
    ASSERT_EQ(ZR_OK, ZipSetThreadsZ(hz, c.threads));
    ASSERT_EQ(ZR_OK, ZipAdd(hz, L"big.bin", big.wstring().c_str()));
    ASSERT_EQ(ZR_OK, add_text(hz, L"after.txt", "after"));
    ASSERT_EQ(ZR_OK, CloseZipZ(hz));
    if (c.out == Out::Pipe) write_bytes(archive, drain.finish());

    const std::string bytes = read_bytes(archive);
    ArchiveView v = parse_archive(bytes);
    ASSERT_TRUE(v.ok()) << v.error;
    ASSERT_EQ(2u, v.entries.size());
    const CentralEntry& e = v.entries[0];
    EXPECT_EQ(45, e.needed);
    EXPECT_EQ(size, e.uncompressed);
    EXPECT_LT(e.compressed, size / 100);
    LocalEntry l;
    ASSERT_TRUE(parse_local(bytes, e, l));
    EXPECT_EQ(45, l.needed);
    EXPECT_EQ(0xFFFFFFFFu, l.uncompressed);
    EXPECT_EQ(0xFFFFFFFFu, l.compressed);
    ASSERT_GE(l.extra.size(), 20u);
    EXPECT_EQ(1, get16(l.extra, 0));
    EXPECT_EQ(16, get16(l.extra, 2));
    const bool descriptor = c.out == Out::Pipe || password != nullptr;
    if (descriptor) {
      const std::size_t at = l.data_offset + e.compressed;
      EXPECT_EQ(0x08074b50u, get32(bytes, at));
      EXPECT_EQ(e.compressed, get64(bytes, at + 8));
      EXPECT_EQ(size, get64(bytes, at + 16));
      EXPECT_EQ(v.entries[1].offset, at + 24);
    } else {
      EXPECT_EQ(size, get64(l.extra, 4));
      EXPECT_EQ(e.compressed, get64(l.extra, 12));
    }
    // The small entry after it keeps the classic layout.
    EXPECT_EQ(20, v.entries[1].needed);
    EXPECT_EQ(9u, v.entries[1].extra.size());
    EXPECT_FALSE(v.zip64_end);
    expect_peers_accept_sizes(archive, {{"big.bin", size}, {"after.txt", 5}}, c.password);
  }
  fs::remove(big);
}

// An archive written at a handle near 4 GiB: the entries whose local headers lie past 4 GiB
// give their offsets in zip64 fields, and the directory past 4 GiB is found through the zip64
// end record and its locator. A handle already past 4 GiB starts an archive too. 7z is left
// out: it refuses any archive after a long prefix (Info-ZIP's as well), whatever its records.
TEST(Zip64, ArchivePastFourGibibytes) {
  const fs::path dir = tessel_test::scratch_dir("far");
  const std::string across = sample_random(8000, 3);
  const std::uint64_t starts[] = {0xFFFFF000u, kFourGib + 12345};
  int n = 0;
  for (std::uint64_t start : starts) {
    const fs::path path = dir / ("far" + std::to_string(n++) + ".zip");
    void* out = tessel::platform::create_file_for_writing(path.wstring());
    ASSERT_TRUE(tessel::platform::seek_handle(out, start));
    HZIP hz = CreateZipHandle(out, nullptr);
    ASSERT_NE(nullptr, hz);
    EXPECT_EQ(ZR_OK, add_text(hz, L"fits.txt", "fits"));
    EXPECT_EQ(ZR_OK, add_text(hz, L"across.gz", across));
    EXPECT_EQ(ZR_OK, ZipAddFolder(hz, L"beyond"));
    EXPECT_EQ(ZR_OK, add_text(hz, L"beyond/last.txt", sample_text(3000, 4)));
    EXPECT_EQ(ZR_OK, CloseZipZ(hz));
    tessel::platform::close_handle(out);

    // Only the tail holds bytes: the records are read from it.
    const std::uint64_t file_size = fs::file_size(path);
    std::string bytes(static_cast<std::size_t>(file_size - start), '\0');
    void* in = tessel::platform::open_file_for_reading(path.wstring());
    ASSERT_TRUE(tessel::platform::seek_handle(in, start));
    ASSERT_EQ(static_cast<std::int64_t>(bytes.size()),
              tessel::platform::read_handle(in, bytes.data(), bytes.size()));
    tessel::platform::close_handle(in);
    ArchiveView v = parse_archive(bytes, start);
    ASSERT_TRUE(v.ok()) << v.error;
    ASSERT_EQ(4u, v.entries.size());
    EXPECT_TRUE(v.zip64_end);
    for (const CentralEntry& e : v.entries) {
      const bool past = e.offset >= 0xFFFFFFFFu;
      EXPECT_EQ(past ? 45 : 20, e.needed) << e.name;
      EXPECT_EQ(past ? 9u + 12u : 9u, e.extra.size()) << e.name;
    }
    EXPECT_EQ(start, v.entries[0].offset);
    expect_peers_accept(path,
                        {{"fits.txt", "fits"},
                         {"across.gz", across},
                         {"beyond/", ""},
                         {"beyond/last.txt", sample_text(3000, 4)}},
                        "", Reading::DirectoryOnly);
    if (!tessel_test::peers_run_now()) continue;  // Wine: the deferred peers read it later
    fs::remove(path);
  }
}

// 65535 entries still end with the classic record alone; one more adds the zip64 end record.
TEST(Zip64, MoreThan65535Entries) {
  const fs::path dir = tessel_test::scratch_dir("many");
  for (unsigned count : {65535u, 65537u}) {
    const fs::path path = dir / ("many" + std::to_string(count) + ".zip");
    HZIP hz = CreateZip(path.wstring().c_str(), nullptr);
    ASSERT_NE(nullptr, hz);
    std::vector<Expected> expected;
    wchar_t name[16];
    char narrow[16];
    for (unsigned i = 0; i + 1 < count; ++i) {
      std::swprintf(name, 16, L"d%05u", i);
      std::snprintf(narrow, sizeof narrow, "d%05u/", i);
      ASSERT_EQ(ZR_OK, ZipAddFolder(hz, name)) << i;
      expected.push_back({narrow, ""});
    }
    ASSERT_EQ(ZR_OK, add_text(hz, L"last.txt", "the last entry"));
    expected.push_back({"last.txt", "the last entry"});
    ASSERT_EQ(ZR_OK, CloseZipZ(hz));
    const std::string bytes = read_bytes(path);
    ArchiveView v = parse_archive(bytes);
    ASSERT_TRUE(v.ok()) << v.error;
    EXPECT_EQ(count, v.entries.size());
    EXPECT_EQ(count > 65535, v.zip64_end);
    const std::size_t tail = bytes.size() - 22;
    EXPECT_EQ(count > 65535 ? 0xFFFFu : count, get16(bytes, tail + 10));
    expect_peers_accept(path, expected);
  }
}

}  // namespace
