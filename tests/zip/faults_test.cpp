// Faults of the outside world and the format's limits: a full device, a pipe whose reader has
// gone, a failing read, streamed entries that cannot be stored, and inputs or archives too big
// for the 32-bit fields. Each gets its code, and nothing reports success after losing data.
#include <gtest/gtest.h>

#include <tessel/zip.h>

#include "archive_view.h"
#include "platform/handle.h"
#include "support/peer.h"
#include "zip_support.h"

namespace {

using namespace zip_test;
namespace fs = std::filesystem;
using tessel_test::read_bytes;
using tessel_test::write_bytes;

constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

ZRESULT add_text(HZIP hz, const wchar_t* name, const std::string& text) {
  return ZipAdd(hz, name, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()));
}

TEST(Faults, FullDeviceFailsEveryWriteAndTheEnd) {
  // Wine opens Unix devices by their Windows path on drive Z: too.
  HZIP hz = CreateZip(L"/dev/full", nullptr);
  ASSERT_NE(nullptr, hz);
  EXPECT_EQ(ZR_WRITE, add_text(hz, L"a.txt", sample_text(50000)));
  EXPECT_EQ(ZR_WRITE, add_text(hz, L"b.gz", "short"));  // not sticky: tried, and failed again
  EXPECT_EQ(ZR_WRITE, CloseZipZ(hz));
  char text[64];
  FormatZipMessageZ(1, text, sizeof text);
  EXPECT_STREQ("Error writing to file", text);
}

TEST(Faults, PipeWhoseReaderHasGone) {
  void* read_end = nullptr;
  void* write_end = nullptr;
  ASSERT_TRUE(tessel::platform::create_pipe(read_end, write_end));
  tessel::platform::close_handle(read_end);
  HZIP hz = CreateZipHandle(write_end, nullptr);
  ASSERT_NE(nullptr, hz);
  // The process survives: no SIGPIPE reaches it.
  EXPECT_EQ(ZR_WRITE, add_text(hz, L"a.txt", sample_text(100000)));
  EXPECT_EQ(ZR_WRITE, ZipAddFolder(hz, L"dir"));
  EXPECT_EQ(ZR_WRITE, CloseZipZ(hz));
  tessel::platform::close_handle(write_end);
}

// Reads that fail: on Linux a file whose reads fail with EIO (/proc/self/mem: its size reads
// as 0 and its first page is never mapped); on Windows a file another handle holds without
// sharing, which cannot even be opened.
TEST(Faults, UnreadableInputFailsTheEntry) {
  const fs::path dir = tessel_test::scratch_dir("read");
  std::wstring unreadable = L"/proc/self/mem";
  ZRESULT expected = ZR_READ;
  void* held = nullptr;
  if (kWindows) {
    unreadable = (dir / "held.txt").wstring();
    held = tessel::platform::create_file_for_writing(unreadable);
    ASSERT_TRUE(tessel::platform::is_usable_handle(held));
    expected = ZR_NOFILE;
  }
  HZIP hz = CreateZip((dir / "a.zip").wstring().c_str(), nullptr);
  ASSERT_NE(nullptr, hz);
  EXPECT_EQ(expected, ZipAdd(hz, L"input.bin", unreadable.c_str()));
  EXPECT_EQ(expected, ZipAdd(hz, L"input.gz", unreadable.c_str()));
  EXPECT_EQ(ZR_OK, add_text(hz, L"good.txt", "good"));
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
  if (held != nullptr) tessel::platform::close_handle(held);
  ArchiveView v = parse_archive(read_bytes(dir / "a.zip"));
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(1u, v.entries.size());
  expect_peers_accept(dir / "a.zip", {{"good.txt", "good"}}, "", Reading::DirectoryOnly);
}

// Storing needs the size in the local header up front when the output cannot go back to it.
TEST(Faults, StreamedStoredEntries) {
  const fs::path dir = tessel_test::scratch_dir("streamed");
  const std::string data = sample_random(40000, 2);
  const unsigned right = static_cast<unsigned>(data.size());
  const unsigned wrong = right + 1;
  struct Case {
    const char* what;
    bool pipe_output;
    const unsigned* size;
    ZRESULT expected;
  } cases[] = {
      {"pipe output, size unknown", true, nullptr, ZR_NOCHANGE},
      {"pipe output, wrong size", true, &wrong, ZR_NOCHANGE},
      {"pipe output, right size", true, &right, ZR_OK},
      {"file output, size unknown", false, nullptr, ZR_OK},
      {"file output, wrong size", false, &wrong, ZR_OK},
  };
  for (int pipe_output = 0; pipe_output < 2; ++pipe_output) {
    DrainingPipe drain;
    const fs::path archive = dir / (pipe_output ? "pipe.zip" : "file.zip");
    HZIP hz = pipe_output ? CreateZipHandle(drain.write_end(), nullptr)
                          : CreateZip(archive.wstring().c_str(), nullptr);
    ASSERT_NE(nullptr, hz);
    std::vector<Expected> kept;
    int n = 0;
    for (const Case& c : cases) {
      if (c.pipe_output != (pipe_output == 1)) continue;
      const std::string name = "s" + std::to_string(n++) + ".gz";
      const std::wstring wide(name.begin(), name.end());
      FeedingPipe feed(data);
      ZRESULT r = c.size ? ZipAddHandle(hz, wide.c_str(), feed.read_end(), *c.size)
                         : ZipAddHandle(hz, wide.c_str(), feed.read_end());
      EXPECT_EQ(c.expected, r) << c.what;
      if (r == ZR_OK) kept.push_back({name, data});
    }
    EXPECT_EQ(ZR_OK, add_text(hz, L"after.txt", "after"));
    kept.push_back({"after.txt", "after"});
    EXPECT_EQ(ZR_OK, CloseZipZ(hz));
    if (pipe_output) write_bytes(archive, drain.finish());
    ArchiveView v = parse_archive(read_bytes(archive));
    ASSERT_TRUE(v.ok()) << v.error;
    EXPECT_EQ(kept.size(), v.entries.size());
    // A failed entry's bytes stay in the stream, unlisted: only directory readers apply.
    expect_peers_accept(archive, kept, "", Reading::DirectoryOnly);
  }
}

TEST(Limits, InputOfFourGibibytesIsRefused) {
  const fs::path dir = tessel_test::scratch_dir("big");
  const fs::path big = dir / "big.bin";
  write_bytes(big, "");
  fs::resize_file(big, 0x100000000ull);  // sparse: nothing is written to the disk
  HZIP hz = CreateZip((dir / "a.zip").wstring().c_str(), nullptr);
  ASSERT_NE(nullptr, hz);
  EXPECT_EQ(ZR_ARGS, ZipAdd(hz, L"big.bin", big.wstring().c_str()));
  void* handle = tessel::platform::open_file_for_reading(big.wstring());
  EXPECT_EQ(ZR_ARGS, ZipAddHandle(hz, L"big.bin", handle));
  tessel::platform::close_handle(handle);
  EXPECT_EQ(ZR_OK, add_text(hz, L"small.txt", "small"));
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
  fs::remove(big);
  expect_peers_accept(dir / "a.zip", {{"small.txt", "small"}});
}

TEST(Limits, ArchivePastFourGibibytesIsRefused) {
  const fs::path dir = tessel_test::scratch_dir("far");
  const fs::path path = dir / "far.zip";
  void* out = tessel::platform::create_file_for_writing(path.wstring());
  ASSERT_TRUE(tessel::platform::seek_handle(out, 0xFFFFF000u));
  HZIP hz = CreateZipHandle(out, nullptr);
  ASSERT_NE(nullptr, hz);
  EXPECT_EQ(ZR_OK, add_text(hz, L"fits.txt", "fits"));
  EXPECT_EQ(ZR_WRITE, add_text(hz, L"too-far.gz", sample_random(8000, 3)));
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
  tessel::platform::close_handle(out);
  fs::remove(path);

  // A handle already past the limit cannot start an archive.
  out = tessel::platform::create_file_for_writing(path.wstring());
  ASSERT_TRUE(tessel::platform::seek_handle(out, 0x100000000ull));
  EXPECT_EQ(nullptr, CreateZipHandle(out, nullptr));
  char text[64];
  FormatZipMessageZ(1, text, sizeof text);
  EXPECT_STREQ("Caller: faulty arguments", text);
  tessel::platform::close_handle(out);
  fs::remove(path);
}

TEST(Limits, The65536thEntryIsRefused) {
  HZIP hz = CreateZip(nullptr, 16 << 20, nullptr);
  ASSERT_NE(nullptr, hz);
  wchar_t name[16];
  for (unsigned i = 0; i < 65535; ++i) {
    swprintf(name, 16, L"d%05u", i);
    ASSERT_EQ(ZR_OK, ZipAddFolder(hz, name)) << i;
  }
  EXPECT_EQ(ZR_ARGS, ZipAddFolder(hz, L"one-too-many"));
  void* base = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(ZR_OK, ZipGetMemory(hz, &base, &size));
  ArchiveView v = parse_archive(std::string(static_cast<char*>(base), size));
  ASSERT_TRUE(v.ok()) << v.error;
  EXPECT_EQ(65535u, v.entries.size());
  EXPECT_EQ("d65534/", v.entries.back().name);
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
}

}  // namespace
