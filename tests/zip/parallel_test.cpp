// Entries deflated in pieces on several threads: one stream that every peer reads, the same
// bytes whatever the thread count, within 1 % of one stream's size; and, without the setting,
// exactly the one stream the writer has always made.
#include <gtest/gtest.h>

#include <tessel/zip.h>

#include <zlib.h>

#include "archive_view.h"
#include "platform/handle.h"
#include "support/peer.h"
#include "zip_support.h"

namespace {

using namespace zip_test;
namespace fs = std::filesystem;
using tessel_test::read_bytes;
using tessel_test::write_bytes;

// Text, then random bytes, then text again: pieces that deflate well and pieces that do not.
std::string mixed(std::size_t size, unsigned seed) {
  std::string out = sample_text(size / 2, seed);
  out += sample_random(size / 4, seed);
  out += sample_text(size - out.size(), seed + 1);
  return out;
}

// zlib at level 1, fed as the writer feeds it (64 KiB pieces).
std::string one_stream(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(Z_OK, deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
  std::string out;
  unsigned char buffer[16384];
  std::size_t at = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && at < data.size()) {
      std::size_t n = std::min<std::size_t>(65536, data.size() - at);
      z.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data() + at));
      z.avail_in = static_cast<uInt>(n);
      at += n;
    }
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = deflate(&z, at == data.size() ? Z_FINISH : Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
  }
  deflateEnd(&z);
  return out;
}

std::string entry_data(const std::string& bytes, const CentralEntry& e) {
  LocalEntry l;
  if (!parse_local(bytes, e, l)) return "";
  return bytes.substr(l.data_offset, static_cast<std::size_t>(e.compressed));
}

ZRESULT add_text(HZIP hz, const wchar_t* name, const std::string& text) {
  return ZipAdd(hz, name, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()));
}

// Every kind of input (memory, file, a pipe with its size, read in short pieces), one entry
// just below the size that is cut into pieces, and a password.
std::string write_all(const fs::path& dir, const fs::path& archive, unsigned threads,
                      const char* password, const std::vector<Expected>& inputs) {
  HZIP hz = CreateZip(archive.wstring().c_str(), password);
  EXPECT_NE(nullptr, hz);
  if (hz == nullptr) return "";
  EXPECT_EQ(ZR_OK, ZipSetThreadsZ(hz, threads));
  EXPECT_EQ(ZR_OK, add_text(hz, L"memory.txt", inputs[0].data));
  write_bytes(dir / "file.bin", inputs[1].data);
  EXPECT_EQ(ZR_OK, ZipAdd(hz, L"file.bin", (dir / "file.bin").wstring().c_str()));
  {
    FeedingPipe feed(inputs[2].data, 10007);
    EXPECT_EQ(ZR_OK, ZipAddHandle(hz, L"pipe.txt", feed.read_end(),
                                  static_cast<unsigned>(inputs[2].data.size())));
  }
  EXPECT_EQ(ZR_OK, add_text(hz, L"below.txt", inputs[3].data));
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
  return read_bytes(archive);
}

TEST(Parallel, PiecesMakeOneStreamThatPeersRead) {
  const fs::path dir = tessel_test::scratch_dir("pieces");
  const std::vector<Expected> inputs = {
      {"memory.txt", mixed(9 << 20, 1)},
      {"file.bin", mixed((5 << 20) + 12345, 2)},
      {"pipe.txt", sample_text((4 << 20) + 1, 3)},
      {"below.txt", mixed((4 << 20) - 1, 4)},
  };
  const std::string one = write_all(dir, dir / "one.zip", 1, nullptr, inputs);
  const std::string two = write_all(dir, dir / "two.zip", 2, nullptr, inputs);
  const std::string seven = write_all(dir, dir / "seven.zip", 7, nullptr, inputs);
  ArchiveView v1 = parse_archive(one), v2 = parse_archive(two), v7 = parse_archive(seven);
  ASSERT_TRUE(v1.ok() && v2.ok() && v7.ok()) << v1.error << v2.error << v7.error;
  ASSERT_EQ(4u, v1.entries.size());
  ASSERT_EQ(4u, v2.entries.size());
  ASSERT_EQ(4u, v7.entries.size());
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(v1.entries[i].name);
    // Without the setting: the very stream zlib makes in one go.
    EXPECT_EQ(one_stream(inputs[i].data), entry_data(one, v1.entries[i]));
    // The pieces do not depend on how many threads compress them.
    EXPECT_EQ(entry_data(two, v2.entries[i]), entry_data(seven, v7.entries[i]));
    EXPECT_EQ(v1.entries[i].crc, v2.entries[i].crc);
    EXPECT_EQ(8, v2.entries[i].method);
    if (i == 3) {
      EXPECT_EQ(entry_data(one, v1.entries[i]), entry_data(two, v2.entries[i]));
    } else {
      EXPECT_NE(entry_data(one, v1.entries[i]), entry_data(two, v2.entries[i]));
      EXPECT_LE(v2.entries[i].compressed, v1.entries[i].compressed * 101 / 100);
    }
  }
  expect_peers_accept(dir / "seven.zip", inputs);

  // Encrypted entries are cut into pieces too; the cipher runs over them in order.
  write_all(dir, dir / "locked.zip", 3, "piece by piece", inputs);
  expect_peers_accept(dir / "locked.zip", inputs, "piece by piece");
}

TEST(Parallel, ThreadSettingChecksItsHandle) {
  EXPECT_EQ(ZR_ARGS, ZipSetThreadsZ(nullptr, 4));
  HZIP hz = CreateZip(nullptr, 1 << 16, nullptr);
  ASSERT_NE(nullptr, hz);
  EXPECT_EQ(ZR_OK, ZipSetThreadsZ(hz, 0));  // one per core
  EXPECT_EQ(ZR_OK, ZipSetThreadsZ(hz, 100000));
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
}

}  // namespace
