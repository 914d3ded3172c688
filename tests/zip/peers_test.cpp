// Archives of every shape, read back by the common tools: file, handle (at a non-zero offset),
// pipe and memory outputs, with and without a password, holding stored, deflated, empty and
// folder entries from every kind of input.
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

// The output decides how an entry's sizes and CRC reach the reader: a pipe cannot go back to a
// local header, the others can. The two memory outputs differ in who supplies the buffer.
enum class Out { File, HandleAtOffset, Pipe, CallerMemory, MappedMemory };

// The label becomes the test's name suffix, so it must be unique within its table and use only
// letters, digits and underscores. No password is written as "", not null, because the tests read
// its first character.
struct Shape {
  const char* label;
  Out out;
  const char* password;
};

// Each output appears with and without a password, since encryption changes which entries carry a
// data descriptor even where the output can seek.
const Shape kShapes[] = {
    {"file", Out::File, ""},
    {"file_encrypted", Out::File, "s3cret pass"},
    {"handle_at_offset", Out::HandleAtOffset, ""},
    {"handle_at_offset_encrypted", Out::HandleAtOffset, "s3cret pass"},
    {"pipe", Out::Pipe, ""},
    {"pipe_encrypted", Out::Pipe, "s3cret pass"},
    {"caller_memory", Out::CallerMemory, ""},
    {"caller_memory_encrypted", Out::CallerMemory, "s3cret pass"},
    {"mapped_memory", Out::MappedMemory, ""},
    {"mapped_memory_encrypted", Out::MappedMemory, "s3cret pass"},
};

// These 41 bytes go ahead of the archive, so in that file the first local header lies at offset 41
// and not at 0.
const std::string kPrefix = "a prefix that is not part of the archive\n";

class Shapes : public testing::TestWithParam<Shape> {};

// Writes the same eight entries to the output under test, brings the result into a file if it is
// not there yet, compares each central header with its local header and descriptor, then hands the
// file to the peers.
TEST_P(Shapes, PeersReadEveryEntryBack) {
  const Shape& shape = GetParam();
  const fs::path dir = tessel_test::scratch_dir("out");
  const fs::path archive = dir / "archive.zip";
  const bool encrypted = *shape.password != 0;

  // Inputs: text that deflates, random bytes that do not (past one 64 KiB compressor piece),
  // names that select storing, an empty file, a folder, and pipes with and without a size.
  const std::string text = sample_text(200000, 3);
  const std::string noise = sample_random(70000, 4);
  const std::string packed = sample_random(20000, 5);
  const std::string streamed = sample_text(150000, 6);
  const std::string streamed_stored = sample_random(30000, 7);
  write_bytes(dir / "noise.bin", noise);
  write_bytes(dir / "empty.txt", "");
  write_bytes(dir / "handle.txt", text.substr(0, 5000));

  // The archive is built in this block itself, so it must outlive the zip handle. The inputs total
  // 475000 bytes, so 4 MiB has room even if nothing shrinks.
  std::vector<char> block(4 << 20);
  DrainingPipe drain;
  void* out_handle = nullptr;
  HZIP hz = nullptr;
  switch (shape.out) {
    case Out::File:
      hz = CreateZip(archive.wstring().c_str(), shape.password);
      break;
    case Out::HandleAtOffset:
      out_handle = tessel::platform::create_file_for_writing(archive.wstring());
      // Writing the prefix moves the handle's position to 41, which is where the archive then has
      // to begin.
      ASSERT_EQ(kPrefix.size(),
                tessel::platform::write_handle(out_handle, kPrefix.data(), kPrefix.size()));
      hz = CreateZipHandle(out_handle, shape.password);
      break;
    case Out::Pipe:
      hz = CreateZipHandle(drain.write_end(), shape.password);
      break;
    case Out::CallerMemory:
      hz = CreateZip(block.data(), static_cast<unsigned>(block.size()), shape.password);
      break;
    case Out::MappedMemory:
      // With a null buffer the library provides the memory, and ZipGetMemory below is the way to
      // reach it.
      hz = CreateZip(nullptr, 4 << 20, shape.password);
      break;
  }
  ASSERT_NE(nullptr, hz);

  EXPECT_EQ(ZR_OK, ZipAdd(hz, L"text.txt", const_cast<char*>(text.data()),
                          static_cast<unsigned>(text.size())));
  // The backslash must come out as a forward slash: the peers are told to expect dir/noise.bin.
  EXPECT_EQ(ZR_OK, ZipAdd(hz, L"dir\\noise.bin", (dir / "noise.bin").wstring().c_str()));
  EXPECT_EQ(ZR_OK, ZipAdd(hz, L"packed.ZIP", const_cast<char*>(packed.data()),
                          static_cast<unsigned>(packed.size())));
  EXPECT_EQ(ZR_OK, ZipAdd(hz, L"empty.txt", (dir / "empty.txt").wstring().c_str()));
  EXPECT_EQ(ZR_OK, ZipAddFolder(hz, L"folder"));
  void* file = tessel::platform::open_file_for_reading((dir / "handle.txt").wstring());
  EXPECT_EQ(ZR_OK, ZipAddHandle(hz, L"folder/handle.txt", file));
  // The handle stays the caller's to close, and closing it here, before the archive is finished,
  // requires that the entry was read in full during the call.
  tessel::platform::close_handle(file);
  {
    FeedingPipe pipe(streamed);
    // No size is passed, so the length is known only once the pipe ends.
    EXPECT_EQ(ZR_OK, ZipAddHandle(hz, L"stream.log", pipe.read_end()));
  }
  {
    FeedingPipe pipe(streamed_stored);
    EXPECT_EQ(ZR_OK, ZipAddHandle(hz, L"stream.gz", pipe.read_end(),
                                  static_cast<unsigned>(streamed_stored.size())));
  }

  if (shape.out == Out::CallerMemory || shape.out == Out::MappedMemory) {
    void* base = nullptr;
    unsigned long used = 0;
    // The bytes have to be copied out before CloseZipZ, while the memory is still there. The copy
    // is parsed as a whole archive, so the central directory must already be in place after this
    // call.
    ASSERT_EQ(ZR_OK, ZipGetMemory(hz, &base, &used));
    if (shape.out == Out::CallerMemory) {
      EXPECT_EQ(static_cast<void*>(block.data()), base);
    }
    write_bytes(archive, std::string(static_cast<char*>(base), used));
  }
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
  // The archive leaves a handle it was given open, so the test closes it, and only after CloseZipZ
  // has finished writing.
  if (shape.out == Out::HandleAtOffset) tessel::platform::close_handle(out_handle);
  if (shape.out == Out::Pipe) write_bytes(archive, drain.finish());

  const std::string bytes = read_bytes(archive);
  if (shape.out == Out::HandleAtOffset) {
    ASSERT_EQ(kPrefix, bytes.substr(0, kPrefix.size()));
  }
  // The prefix is left in, because entry offsets count from the start of the file and not from the
  // archive's first byte.
  ArchiveView view = parse_archive(bytes);
  ASSERT_TRUE(view.ok()) << view.error;
  ASSERT_EQ(8u, view.entries.size());

  // Seekable outputs get their local headers rewritten unless the entry is encrypted; every
  // other entry carries a data descriptor after its data.
  const bool seekable = shape.out != Out::Pipe;
  for (const CentralEntry& e : view.entries) {
    SCOPED_TRACE(e.name);
    LocalEntry l;
    ASSERT_TRUE(parse_local(bytes, e, l));
    EXPECT_EQ(e.name, l.name);
    EXPECT_EQ(e.flags, l.flags);
    EXPECT_EQ(e.method, l.method);
    const bool folder = e.name.back() == '/';
    // On a pipe even folders get a descriptor. On a seekable output with a password, text.txt gets
    // one but folder/ does not, as it has no data to encrypt.
    const bool descriptor = !seekable || (encrypted && !folder);
    // Flag bit 3 announces a data descriptor, and bit 0 marks an encrypted entry.
    EXPECT_EQ(descriptor, (e.flags & 8) != 0);
    EXPECT_EQ(encrypted && !folder, (e.flags & 1) != 0);
    std::size_t after = l.data_offset + e.compressed;
    if (descriptor) {
      // The descriptor is 16 bytes: signature, CRC, compressed size and uncompressed size, four
      // bytes each.
      EXPECT_EQ(0x08074b50u, get32(bytes, after));
      EXPECT_EQ(e.crc, get32(bytes, after + 4));
      EXPECT_EQ(e.compressed, get32(bytes, after + 8));
      EXPECT_EQ(e.uncompressed, get32(bytes, after + 12));
    } else {
      EXPECT_EQ(e.crc, l.crc);
      EXPECT_EQ(e.compressed, l.compressed);
      EXPECT_EQ(e.uncompressed, l.uncompressed);
      // Without a descriptor, the next local header or the central directory follows the data
      // directly, and both start with other signatures.
      EXPECT_NE(0x08074b50u, get32(bytes, after));
    }
  }

  std::vector<Expected> expected = {
      {"text.txt", text},          {"dir/noise.bin", noise},
      {"packed.ZIP", packed},      {"empty.txt", ""},
      {"folder/", ""},             {"folder/handle.txt", text.substr(0, 5000)},
      {"stream.log", streamed},    {"stream.gz", streamed_stored},
  };
  // A reader that streams from byte 0 would meet the prefix text instead of a local header, so
  // this shape is read by seeking.
  expect_peers_accept(archive, expected, shape.password,
                      shape.out == Out::HandleAtOffset ? Reading::Seekable : Reading::Streamed);
}

// Inputs just below, at and above the sizes of the stored pieces (16 KiB) and the compressor's
// input pieces (64 KiB), from memory, a file and a pipe that delivers them in odd fragments.
class Boundaries : public testing::TestWithParam<Shape> {};

const Shape kBoundaryShapes[] = {
    {"file", Out::File, ""},
    {"pipe_encrypted", Out::Pipe, "s3cret pass"},
    {"caller_memory_encrypted", Out::CallerMemory, "s3cret pass"},
};

// Adds 48 entries to one archive: eight sizes, two extensions and three sources.
TEST_P(Boundaries, PeersReadEveryEntryBack) {
  const Shape& shape = GetParam();
  const fs::path dir = tessel_test::scratch_dir("out");
  const fs::path archive = dir / "boundaries.zip";
  // The entries hold 2261040 bytes before compression, well within 8 MiB.
  std::vector<char> block(8 << 20);
  DrainingPipe drain;
  // Whatever is neither a file nor a pipe lands in caller memory, so another kind of output in the
  // table needs its own branch here.
  HZIP hz = shape.out == Out::File   ? CreateZip(archive.wstring().c_str(), shape.password)
            : shape.out == Out::Pipe ? CreateZipHandle(drain.write_end(), shape.password)
                                     : CreateZip(block.data(), 8 << 20, shape.password);
  ASSERT_NE(nullptr, hz);
  std::vector<Expected> expected;
  // The last size, 131079, makes two full 64 KiB pieces and a third of 7 bytes.
  const std::size_t sizes[] = {1, 16383, 16384, 16385, 65535, 65536, 65537, 2 * 65536 + 7};
  unsigned seed = 10;
  for (std::size_t size : sizes) {
    // The .gz name selects storing and .txt deflating, so both paths meet every size.
    for (const char* ext : {".gz", ".txt"}) {
      ++seed;
      // For size 1 the random half is empty and the single byte is text. The three sources share
      // the same data, so a difference between them points at the input path.
      const std::string data = sample_random(size / 2, seed) + sample_text(size - size / 2, seed);
      const unsigned n = static_cast<unsigned>(data.size());
      for (const char* source : {"memory", "file", "pipe"}) {
        const std::string name = std::to_string(size) + "-" + source + ext;
        const std::wstring wide(name.begin(), name.end());
        ZRESULT r = ZR_OK;
        if (*source == 'm') {
          r = ZipAdd(hz, wide.c_str(), const_cast<char*>(data.data()), n);
        } else if (*source == 'f') {
          write_bytes(dir / name, data);
          r = ZipAdd(hz, wide.c_str(), (dir / name).wstring().c_str());
        } else {
          // 4093 divides neither piece size: four fragments make 16372 bytes, 12 short of 16 KiB,
          // so pieces have to be filled across reads.
          FeedingPipe pipe(data, 4093);
          r = ZipAddHandle(hz, wide.c_str(), pipe.read_end(), n);
        }
        EXPECT_EQ(ZR_OK, r) << name;
        expected.push_back({name, data});
      }
    }
  }
  if (shape.out == Out::CallerMemory) {
    void* base = nullptr;
    unsigned long used = 0;
    ASSERT_EQ(ZR_OK, ZipGetMemory(hz, &base, &used));
    write_bytes(archive, std::string(static_cast<char*>(base), used));
  }
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
  // The pipe's bytes are complete only after CloseZipZ has written the central directory.
  if (shape.out == Out::Pipe) write_bytes(archive, drain.finish());
  expect_peers_accept(archive, expected, shape.password);
}

// Labels replace the running numbers that gtest would otherwise use, giving names such as
// Outputs/Shapes.PeersReadEveryEntryBack/pipe_encrypted.
INSTANTIATE_TEST_SUITE_P(Outputs, Shapes, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.label);
                         });

INSTANTIATE_TEST_SUITE_P(Outputs, Boundaries, testing::ValuesIn(kBoundaryShapes),
                         [](const testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
