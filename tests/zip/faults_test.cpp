// Faults of the outside world: a full device, a pipe whose reader has gone, a failing read,
// streamed entries that cannot be stored. Each gets its code, and nothing reports success
// after losing data.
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

}  // namespace
