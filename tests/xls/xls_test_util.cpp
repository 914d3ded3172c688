// Helpers of the workbook tests.
#include "xls_test_util.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/peer.h"
#include "xls/workbook_io.h"

namespace xls_test {

// Low byte first: bytes 09 08 give 0x0809. The at() calls throw std::out_of_range when a record is
// too short, so a test never reads past the buffer.
std::uint16_t u16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
std::uint32_t u32(const Bytes& b, std::size_t at) {
  return u16(b, at) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

// Splits a stream into records, each a 4-byte header (type, then data size) followed by its data.
// The offset kept is that of the header, so the data begins 4 bytes later.
std::vector<RawRecord> walk(const Bytes& stream) {
  std::vector<RawRecord> out;
  std::size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const std::uint16_t type = u16(stream, pos), size = u16(stream, pos + 2);
    if (pos + 4 + size > stream.size()) {
      ADD_FAILURE() << "record at " << pos << " runs past the stream";
      break;
    }
    out.push_back({type, Bytes(stream.begin() + pos + 4, stream.begin() + pos + 4 + size), pos});
    pos += 4 + size;
  }
  // Reached with 1 to 3 stray bytes left over, and also after the break above, which then reports
  // a second failure.
  EXPECT_EQ(pos, stream.size()) << "stream ends inside a record header";
  return out;
}

// A failed save marks the test as failed but does not stop it; the caller still gets whatever
// bytes are in out.
Bytes stream_of(YExcel::BasicExcel& book) {
  Bytes out;
  EXPECT_TRUE(YExcel::WorkbookStreamAccess::Save(book, out));
  return out;
}

bool load_stream(YExcel::BasicExcel& book, const Bytes& stream) {
  return YExcel::WorkbookStreamAccess::Load(book, stream.data(), stream.size());
}

void expect_python(const std::string& script, const std::filesystem::path& path,
                   const std::string& what) {
  // Named after the checked file, so a second check of the same path overwrites the first script.
  auto file = path.parent_path() / (path.stem().string() + "_check.py");
  {
    // The inner scope closes the file, flushing the script to disk before Python is started on it.
    std::ofstream out(file, std::ios::binary);
    out << "import sys\npath = sys.argv[1]\n" << script << "\n";
  }
  tessel_test::expect_peer_ok(std::string(tessel_test::python()) + " " +
                                  tessel_test::shell_quote(tessel_test::host_path(file)) + " " +
                                  tessel_test::shell_quote(tessel_test::host_path(path)),
                              what);
}

// Data must stay within 65535 bytes, since the header holds its size in 16 bits; nothing is split
// into CONTINUE records here.
StreamBuilder& StreamBuilder::record(std::uint16_t type, const Bytes& data) {
  bytes.push_back(static_cast<std::uint8_t>(type));
  bytes.push_back(static_cast<std::uint8_t>(type >> 8));
  bytes.push_back(static_cast<std::uint8_t>(data.size()));
  bytes.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return *this;
}

StreamBuilder& StreamBuilder::bof(std::uint16_t substream) {
  return record(0x0809, cat({le16(0x0600), le16(substream), le16(0x19A0), le16(0x07CD),
                             le32(0xC0C9), le32(0x306)}));
}

StreamBuilder& StreamBuilder::xfs(int count) {
  for (int i = 0; i < count; ++i)
    record(0x00E0, cat({le16(0), le16(0), le16(0xFFF5), Bytes{0x20, 0, 0, 0}, le32(0), le32(0),
                        le16(0x20C0)}));
  return *this;
}

Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
// Low half first: 658 (0x292) becomes 92 02 00 00.
Bytes le32(std::uint32_t v) { return cat({le16(static_cast<std::uint16_t>(v)), le16(static_cast<std::uint16_t>(v >> 16))}); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace xls_test
