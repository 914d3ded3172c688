// The exported functions' results: handle checks, names, methods, attributes and times, the
// memory block's capacity, the end of an archive, and the messages.
#include <gtest/gtest.h>

#include <tessel/zip.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "archive_view.h"
#include "platform/handle.h"
#include "support/peer.h"
#include "zip_support.h"

namespace {

using namespace zip_test;
namespace fs = std::filesystem;
using tessel_test::read_bytes;
using tessel_test::write_bytes;

// Code 1 asks for the text of the latest result instead of a fixed code's, so a test has to read
// it straight after the call it checks; another API call in between could replace it.
std::string last_message() {
  char buffer[128];
  FormatZipMessageZ(1, buffer, sizeof buffer);
  return buffer;
}

// The bytes of an archive built in memory by `fill`.
std::string memory_archive(const std::function<void(HZIP)>& fill, const char* password = nullptr) {
  // With a null buffer the library supplies the block, here with a capacity of 8 << 20 = 8,388,608
  // bytes.
  HZIP hz = CreateZip(nullptr, 8 << 20, password);
  EXPECT_NE(nullptr, hz);
  // EXPECT_NE does not stop the function, so this return keeps `fill` from running on a null
  // handle. The caller then gets an empty string, which parse_archive reports as an error.
  if (hz == nullptr) return {};
  fill(hz);
  void* base = nullptr;
  unsigned long size = 0;
  // Asking for the memory also ends the archive and writes its directory, so `fill` must have
  // added everything by now.
  EXPECT_EQ(ZR_OK, ZipGetMemory(hz, &base, &size));
  // Copied before the close, because the block belongs to the writer and `base` must not be used
  // once the handle is gone.
  std::string bytes(static_cast<char*>(base), size);
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
  return bytes;
}

// Uses the ZipAdd overload that takes a buffer and its size. An empty `text` would pass size 0,
// which that overload refuses with ZR_ARGS, so entries made here need at least one byte.
ZRESULT add_text(HZIP hz, const wchar_t* name, const std::string& text = "some text") {
  return ZipAdd(hz, name, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()));
}

// A record of another kind, as a caller's stray pointer might look.
struct ForeignRecord {
  // A known start value, compared at the end of the test to show that the refused calls did not
  // write to the record.
  std::uint32_t kind = 1;
  void* other = nullptr;
};

// A null handle and a handle to something else are told apart: the first gives ZR_ARGS, the second
// ZR_ZMODE.
TEST(Handles, NullAndForeignHandlesAreRefused) {
  ForeignRecord foreign;
  HZIP alien = reinterpret_cast<HZIP>(&foreign);
  char data[4] = "abc";
  // Some calls also pass a null source handle, which on a good writer is ZR_ARGS. The foreign
  // handle is still expected to give ZR_ZMODE there, so the handle has to be judged before the
  // other arguments.
  const std::function<ZRESULT(HZIP)> calls[] = {
      [](HZIP h) { return ZipAdd(h, L"a", L"file"); },
      [&](HZIP h) { return ZipAdd(h, L"a", data, 3); },
      [](HZIP h) { return ZipAddHandle(h, L"a", nullptr); },
      [](HZIP h) { return ZipAddHandle(h, L"a", nullptr, 3); },
      [](HZIP h) { return ZipAddFolder(h, L"a"); },
      [](HZIP h) {
        void* b = nullptr;
        unsigned long s = 0;
        return ZipGetMemory(h, &b, &s);
      },
      [](HZIP h) { return CloseZipZ(h); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(ZR_ARGS, calls[i](nullptr));
    EXPECT_EQ("Caller: faulty arguments", last_message());
    EXPECT_EQ(ZR_ZMODE, calls[i](alien));
    EXPECT_EQ("Caller: mixing creation and opening of zip", last_message());
  }
  EXPECT_EQ(1u, foreign.kind);  // nothing touched the caller's record

  EXPECT_FALSE(IsZipHandleZ(nullptr));
  EXPECT_FALSE(IsZipHandleZ(alien));
  // A live writer gives the opposite answer, so the two checks above cannot pass just because the
  // function returns false for everything.
  HZIP hz = CreateZip(nullptr, 4096, nullptr);
  EXPECT_TRUE(IsZipHandleZ(hz));
  CloseZipZ(hz);

  // Both outputs start with values other than null and zero, so the checks below show that a
  // refused call clears them instead of leaving them alone.
  void* block = &foreign;
  unsigned long size = 99;
  EXPECT_EQ(ZR_ARGS, ZipGetMemory(nullptr, &block, &size));
  EXPECT_EQ(nullptr, block);
  EXPECT_EQ(0u, size);
}

TEST(Names, BadNamesAreRefusedAndTheWriterStaysUsable) {
  // The limit is 259 characters as stored. A folder's added slash counts too, so this name fits as
  // a file but not as a folder, while c_str() + 1 drops one character and gives a folder of 258 +
  // 1 = 259.
  const std::wstring longest(259, L'n');
  // 0xD800 is one half of a surrogate pair; without its partner it stands for no character, so no
  // code page can hold it.
  const std::wstring lone_surrogate = L"bad" + std::wstring(1, static_cast<wchar_t>(0xD800));
  struct Case {
    const char* what;
    std::function<ZRESULT(HZIP)> add;
    ZRESULT expected;
  } cases[] = {
      {"empty name", [](HZIP h) { return add_text(h, L""); }, ZR_ARGS},
      {"null name", [](HZIP h) { return add_text(h, nullptr); }, ZR_ARGS},
      {"259 characters", [&](HZIP h) { return add_text(h, longest.c_str()); }, ZR_OK},
      {"260 characters", [&](HZIP h) { return add_text(h, (longest + L"x").c_str()); }, ZR_ARGS},
      {"folder of 259 characters, 260 with its slash",
       [&](HZIP h) { return ZipAddFolder(h, longest.c_str()); }, ZR_ARGS},
      {"folder of 258 characters", [&](HZIP h) { return ZipAddFolder(h, longest.c_str() + 1); },
       ZR_OK},
      {"not representable in the ANSI code page",
       [&](HZIP h) { return add_text(h, lone_surrogate.c_str()); }, ZR_ARGS},
  };
  // Counts the entries that should be in the archive and also numbers the "after" files, which
  // keeps their names distinct. Seven cases add one "after" file each and two cases succeed
  // themselves, so it ends at 9.
  std::size_t good = 0;
  std::string bytes = memory_archive([&](HZIP hz) {
    for (const Case& c : cases) {
      EXPECT_EQ(c.expected, c.add(hz)) << c.what;
      if (c.expected == ZR_OK) ++good;
      // Refusals leave the writer usable.
      EXPECT_EQ(ZR_OK, add_text(hz, (L"after" + std::to_wstring(good) + L".txt").c_str()))
          << c.what;
      ++good;
    }
  });
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  EXPECT_EQ(good, v.entries.size());
  // Entry 2 follows the "after" files of the two refused names before it. Entry 6 follows three
  // more "after" files, those of the 259-character name, the 260-character name and the refused
  // folder.
  EXPECT_EQ(std::string(259, 'n'), v.entries[2].name);
  EXPECT_EQ(std::string(258, 'n') + "/", v.entries[6].name);
}

// The name's extension picks the method: ".ZIP" in capitals is stored (0), while a name with no
// extension or a bare final dot is deflated (8). Backslashes become slashes, and a folder ends in
// exactly one slash whether or not the caller gave a separator.
TEST(Entries, MethodFolderAndSeparators) {
  std::string bytes = memory_archive([](HZIP hz) {
    EXPECT_EQ(ZR_OK, add_text(hz, L"inner.ZIP"));
    EXPECT_EQ(ZR_OK, add_text(hz, L"README"));
    EXPECT_EQ(ZR_OK, add_text(hz, L"dot."));
    EXPECT_EQ(ZR_OK, add_text(hz, L"notes.txt"));
    EXPECT_EQ(ZR_OK, add_text(hz, L"sub\\inner\\file.txt"));
    EXPECT_EQ(ZR_OK, ZipAddFolder(hz, L"dir"));
    EXPECT_EQ(ZR_OK, ZipAddFolder(hz, L"done\\"));
  });
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  // The upper half of `attributes` is a Unix mode. Entries made from memory have 0x8000, a regular
  // file with no permission bits; folders have 0x41C0, a directory its owner may read, write and
  // enter, with the MS-DOS directory bit 0x10 below.
  struct Want {
    const char* name;
    std::uint16_t method, flags;
    std::uint32_t attributes;
  } want[] = {
      {"inner.ZIP", 0, 0x0000, 0x80000000},    {"README", 8, 0x0004, 0x80000000},
      {"dot.", 8, 0x0004, 0x80000000},         {"notes.txt", 8, 0x0004, 0x80000000},
      {"sub/inner/file.txt", 8, 0x0004, 0x80000000}, {"dir/", 0, 0x0000, 0x41C00010},
      {"done/", 0, 0x0000, 0x41C00010},
  };
  // Must stop the test on a mismatch, as the loop indexes v.entries by positions in `want`.
  ASSERT_EQ(std::size(want), v.entries.size());
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const CentralEntry& e = v.entries[i];
    EXPECT_EQ(want[i].name, e.name);
    EXPECT_EQ(want[i].method, e.method) << e.name;
    EXPECT_EQ(want[i].flags, e.flags) << e.name;
    EXPECT_EQ(want[i].attributes, e.attributes) << e.name;
    EXPECT_EQ(0x0B17, e.made_by);
    EXPECT_EQ(20, e.needed);
    // Folders carry no data, so both sizes and the checksum have to be zero.
    if (e.name.back() == '/') {
      EXPECT_EQ(0u, e.compressed);
      EXPECT_EQ(0u, e.uncompressed);
      EXPECT_EQ(0u, e.crc);
    }
  }
}

TEST(Entries, AttributesAndTimesOfFiles) {
  const fs::path dir = tessel_test::scratch_dir("files");
  // Just enough of a Windows executable to be recognised: "MZ" at the start, and at position 60
  // the offset of the "PE" signature, 128. The other bytes stay zero, so the offset's higher bytes
  // are zero as well.
  std::string exe(400, '\0');
  exe[0] = 'M';
  exe[1] = 'Z';
  exe[60] = static_cast<char>(128);
  // Copied by length because the signature holds two zero bytes, which a C string assignment would
  // cut off.
  std::memcpy(&exe[128], "PE\0\0", 4);
  write_bytes(dir / "plain.txt", "plain");
  write_bytes(dir / "tool.dll", exe);
  write_bytes(dir / "locked.txt", "locked");
  // 2024-02-29 13:45:31 UTC
  const std::int64_t when = 1709214331;
  // last_write_time takes file clock times, whose epoch may differ from the system clock's, so the
  // Unix seconds are converted first.
  const auto stamp = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds(std::chrono::seconds(when)));
  // All three files share one time, which lets the loop at the end check every entry against the
  // same values.
  for (const char* f : {"plain.txt", "tool.dll", "locked.txt"}) fs::last_write_time(dir / f, stamp);
  fs::permissions(dir / "locked.txt", fs::perms::owner_write | fs::perms::group_write |
                                          fs::perms::others_write, fs::perm_options::remove);

  std::string bytes = memory_archive([&](HZIP hz) {
    for (const char* f : {"plain.txt", "tool.dll", "locked.txt"}) {
      std::wstring name = fs::path(f).wstring();
      EXPECT_EQ(ZR_OK, ZipAdd(hz, name.c_str(), (dir / f).wstring().c_str())) << f;
    }
  });
  // Write permission comes back before the assertions that can leave the test early. Windows
  // refuses to delete a read-only file, so a later clean-up of the folder could otherwise fail.
  fs::permissions(dir / "locked.txt", fs::perms::owner_write, fs::perm_options::add);
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(3u, v.entries.size());
  // Unix mode above, MS-DOS attributes below: rw file, executable, read-only (+ archive bit).
  EXPECT_EQ(0x81800000u, v.entries[0].attributes & 0xFFFF0000u);
  // Compared with the plain file's 0x8180, the executable adds the owner's execute bit 0x0040, and
  // the read-only file below loses the owner's write bit 0x0080.
  EXPECT_EQ(0x81C00000u, v.entries[1].attributes & 0xFFFF0000u);
  EXPECT_EQ(0x81000000u, v.entries[2].attributes & 0xFFFF0000u);
  EXPECT_EQ(0x01u, v.entries[2].attributes & 0x01u);
  EXPECT_EQ(0x00u, v.entries[0].attributes & 0x01u);
  for (const CentralEntry& e : v.entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(0u, e.attributes & 0xFFC8u);  // only bits of the 0x37 mask
    // The date packs years since 1980, month and day: 44 << 9 | 2 << 5 | 29 = 0x585D.
    EXPECT_EQ(0x585D, e.date);
    // The time packs hours, minutes and two-second units: 13 << 11 | 45 << 5 | 15 = 0x6DAF. Second
    // 31 is halved to 15, so the odd second is lost here and survives in the extra field. The hour
    // is the UTC one, so the result does not depend on the machine's time zone.
    EXPECT_EQ(0x6DAF, e.time);
    // The central field has a 4-byte header, one flag byte and the 4-byte modification time, 9
    // bytes in all, which puts the time at position 5. The size is asserted first because get32
    // returns 0 for a read past the end.
    ASSERT_EQ(9u, e.extra.size());
    EXPECT_EQ(static_cast<std::uint32_t>(when), get32(e.extra, 5));
    LocalEntry l;
    ASSERT_TRUE(parse_local(bytes, e, l));
    // The local field holds three times instead of one: 4 + 1 + 3 * 4 = 17 bytes, of which 13
    // follow the header. The flag value 7 has one bit set for each time.
    ASSERT_EQ(17u, l.extra.size());
    EXPECT_EQ("UT", l.extra.substr(0, 2));
    EXPECT_EQ(13, get16(l.extra, 2));
    EXPECT_EQ(7, l.extra[4]);
    // Of the three times just the modification time is compared, since it is the one the test set.
    EXPECT_EQ(static_cast<std::uint32_t>(when), get32(l.extra, 5));
  }
}

// Data from memory has no file to take a time from, so the stamp must fall between clock readings
// taken on either side of the call.
TEST(Entries, MemoryEntriesCarryTheTimeTheyWereMade) {
  const auto before = std::chrono::system_clock::now();
  std::string bytes = memory_archive([](HZIP hz) { EXPECT_EQ(ZR_OK, add_text(hz, L"now.txt")); });
  const auto after = std::chrono::system_clock::now();
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(1u, v.entries.size());
  auto seconds = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  // The stamp is a 32-bit count of Unix seconds, so both bounds are cut to whole seconds and
  // narrowed before they are compared.
  std::uint32_t stamped = get32(v.entries[0].extra, 5);
  // The system's coarse clock may lag the fine one by a tick, across a second's boundary.
  EXPECT_GE(stamped + 1, static_cast<std::uint32_t>(seconds(before)));
  EXPECT_LE(stamped, static_cast<std::uint32_t>(seconds(after)));
}

// The .gz name makes the entry stored, so its packed size is plain arithmetic: 100 bytes of data +
// 12 of encryption header = 112. With deflation the size would depend on the compressor.
TEST(Entries, EncryptedStoredEntryCountsItsTwelveHeaderBytes) {
  const std::string data = sample_random(100, 9);
  auto build = [&] {
    return memory_archive([&](HZIP hz) { EXPECT_EQ(ZR_OK, add_text(hz, L"data.gz", data)); },
                          "password");
  };
  std::string first = build();
  ArchiveView v = parse_archive(first);
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(1u, v.entries.size());
  EXPECT_EQ(112u, v.entries[0].compressed);
  EXPECT_EQ(100u, v.entries[0].uncompressed);
  // Bit 0 marks the entry as encrypted and bit 3 says that a data descriptor follows the data: 1 +
  // 8 = 9.
  EXPECT_EQ(0x0009, v.entries[0].flags);
  // Fresh random bytes head every encrypted entry, so the same input never gives the same
  // cipher text twice.
  LocalEntry a, b;
  std::string second = build();
  ArchiveView w = parse_archive(second);
  ASSERT_TRUE(w.ok()) << w.error;
  ASSERT_TRUE(parse_local(first, v.entries[0], a));
  ASSERT_TRUE(parse_local(second, w.entries[0], b));
  // The slices start where each archive's own local header ends and cover the encryption header as
  // well as the data.
  EXPECT_NE(first.substr(a.data_offset, 112), second.substr(b.data_offset, 112));
}

// A first archive measures the exact size; the same entry then goes into a block one byte larger,
// which works, and into one of exactly that size, which does not. Name and text must match the
// reference, or the sizes would no longer correspond.
TEST(Memory, CapacityLeavesOneByteUnused) {
  std::string reference = memory_archive([](HZIP hz) { EXPECT_EQ(ZR_OK, add_text(hz, L"a.gz")); });
  ASSERT_FALSE(reference.empty());
  const unsigned exact = static_cast<unsigned>(reference.size());
  std::vector<char> block(exact + 1);
  struct Case {
    unsigned capacity;
    ZRESULT end;
  } cases[] = {{exact + 1, ZR_OK}, {exact, ZR_MEMSIZE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    HZIP hz = CreateZip(block.data(), c.capacity, nullptr);
    ASSERT_NE(nullptr, hz);
    // Succeeds even in the block that is too small, because the entry itself fits; room runs out
    // when the directory and end record are written.
    EXPECT_EQ(ZR_OK, add_text(hz, L"a.gz"));
    void* base = nullptr;
    unsigned long used = 0;
    EXPECT_EQ(c.end, ZipGetMemory(hz, &base, &used));
    EXPECT_LT(used, c.capacity);
    if (c.end == ZR_OK) {
      EXPECT_EQ(reference.size(), used);
    }
    // The close reports the same result as the call that ended the archive, so a caller who skips
    // ZipGetMemory's result still learns of the failure.
    EXPECT_EQ(c.end, CloseZipZ(hz));
  }
}

// The .gz name keeps the 200 random bytes stored, so they cannot fit in 100. The first failure is
// reported as ZR_MEMSIZE and later additions as ZR_FAILED, even a text small enough to fit by
// itself.
TEST(Memory, FullBlockFailsTheEntryAndEveryLaterOne) {
  std::vector<char> block(100);
  HZIP hz = CreateZip(block.data(), 100, nullptr);
  ASSERT_NE(nullptr, hz);
  const std::string data = sample_random(200, 1);
  EXPECT_EQ(ZR_MEMSIZE, add_text(hz, L"big.gz", data));
  EXPECT_EQ(ZR_FAILED, add_text(hz, L"small.txt"));
  EXPECT_EQ(ZR_FAILED, ZipAddFolder(hz, L"dir"));
  EXPECT_EQ("Caller: there was a previous error", last_message());
  // It can still be ended and closed: the directory, empty, still fits.
  void* base = nullptr;
  unsigned long used = 0;
  EXPECT_EQ(ZR_OK, ZipGetMemory(hz, &base, &used));
  EXPECT_LT(used, 100u);
  // parse_archive works back from the end record, so bytes the failed entry may have left at the
  // front do not disturb it.
  ArchiveView v = parse_archive(std::string(static_cast<char*>(base), used));
  EXPECT_TRUE(v.ok()) << v.error;
  EXPECT_TRUE(v.entries.empty());
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
}

TEST(Memory, BadSizesAndBuffers) {
  EXPECT_EQ(nullptr, CreateZip(nullptr, 0, nullptr));
  EXPECT_EQ("Caller: not enough space allocated for memory zipfile", last_message());
  char block[16];
  EXPECT_EQ(nullptr, CreateZip(block, 0, nullptr));
  // Refused arguments differ from a full block: they do not put the writer in a failed state, so
  // the third addition still works and is the one entry found.
  std::string bytes = memory_archive([](HZIP hz) {
    char data[4] = "abc";
    EXPECT_EQ(ZR_ARGS, ZipAdd(hz, L"zero.txt", data, 0));
    EXPECT_EQ(ZR_ARGS, ZipAdd(hz, L"null.txt", nullptr, 3));
    EXPECT_EQ(ZR_OK, ZipAdd(hz, L"fine.txt", data, 3));
  });
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(1u, v.entries.size());
  EXPECT_EQ("fine.txt", v.entries[0].name);
}

TEST(Ending, GetMemoryOfAFileArchiveEndsIt) {
  const fs::path dir = tessel_test::scratch_dir("end");
  HZIP hz = CreateZip((dir / "a.zip").wstring().c_str(), nullptr);
  ASSERT_NE(nullptr, hz);
  EXPECT_EQ(ZR_OK, add_text(hz, L"a.txt"));
  // Starts as a non-null pointer so that the check below proves the call cleared it.
  void* base = &hz;
  unsigned long size = 0;
  // The archive cannot take itself in.
  EXPECT_EQ(ZR_NOFILE, ZipAdd(hz, L"self.zip", (dir / "a.zip").wstring().c_str()));
  // The call fails because a file archive has no block to hand out, yet it still ends the archive
  // and sets `size` to the file's length. That is why the additions after it get ZR_ENDED.
  EXPECT_EQ(ZR_NOTMMAP, ZipGetMemory(hz, &base, &size));
  EXPECT_EQ(nullptr, base);
  EXPECT_EQ(ZR_ENDED, add_text(hz, L"b.txt"));
  EXPECT_EQ("Caller: additions to the zip have already been ended", last_message());
  EXPECT_EQ(ZR_ENDED, ZipAddFolder(hz, L"dir"));
  EXPECT_EQ(ZR_OK, CloseZipZ(hz));
  // Read after the close, when the writer is done with the file.
  const std::string bytes = read_bytes(dir / "a.zip");
  EXPECT_EQ(bytes.size(), size);
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  ASSERT_EQ(1u, v.entries.size());
  expect_peers_accept(dir / "a.zip", {{"a.txt", "some text"}});
}

TEST(Files, MissingAndUnopenableFiles) {
  const fs::path dir = tessel_test::scratch_dir("files");
  // A missing parent folder is not created for the archive; the call fails instead.
  EXPECT_EQ(nullptr, CreateZip((dir / "no such folder" / "a.zip").wstring().c_str(), nullptr));
  EXPECT_EQ("Couldn't create/open file", last_message());
  EXPECT_EQ(nullptr, CreateZip(static_cast<const wchar_t*>(nullptr), nullptr));
  EXPECT_EQ("Caller: faulty arguments", last_message());
  EXPECT_EQ(nullptr, CreateZipHandle(nullptr, nullptr));
  EXPECT_EQ(nullptr, CreateZipHandle(tessel::platform::invalid_file_handle(), nullptr));

  // A folder given as the source of a file entry is treated like a missing file, ZR_NOFILE,
  // although the path exists.
  fs::create_directories(dir / "a folder");
  // Paths that cannot be opened give ZR_NOFILE, while null or invalid arguments give ZR_ARGS. Both
  // leave the writer usable.
  std::string bytes = memory_archive([&](HZIP hz) {
    EXPECT_EQ(ZR_NOFILE, ZipAdd(hz, L"missing.txt", (dir / "missing.txt").wstring().c_str()));
    EXPECT_EQ("Couldn't create/open file", last_message());
    EXPECT_EQ(ZR_NOFILE, ZipAdd(hz, L"folder.txt", (dir / "a folder").wstring().c_str()));
    EXPECT_EQ(ZR_ARGS, ZipAdd(hz, L"null.txt", static_cast<const wchar_t*>(nullptr)));
    EXPECT_EQ(ZR_ARGS, ZipAddHandle(hz, L"null.txt", nullptr));
    EXPECT_EQ(ZR_ARGS, ZipAddHandle(hz, L"invalid.txt", tessel::platform::invalid_file_handle()));
    EXPECT_EQ(ZR_OK, add_text(hz, L"still.txt"));
  });
  ArchiveView v = parse_archive(bytes);
  ASSERT_TRUE(v.ok()) << v.error;
  // One entry means that none of the five refused additions left a record in the directory.
  ASSERT_EQ(1u, v.entries.size());
}

TEST(Messages, FormatCutsToTheBufferAndReturnsTheFullLength) {
  char buffer[10];
  // Filled with a visible character, so a terminator found later was written by the call and was
  // not there by chance.
  std::memset(buffer, 'x', sizeof buffer);
  // The full message has 53 characters, and that is returned although 10 bytes hold just nine of
  // them and the terminator. A caller can compare the result with its buffer size to notice a cut.
  EXPECT_EQ(53u, FormatZipMessageZ(ZR_MEMSIZE, buffer, sizeof buffer));
  EXPECT_STREQ("Caller: n", buffer);
  // Codes 2 and 0x12345 stand for values without a text of their own. Code 1 is absent because it
  // asks for the latest result, so its text depends on earlier calls.
  struct Case {
    unsigned long code;
    const char* text;
  } cases[] = {
      {ZR_OK, "Success"},
      {ZR_NODUPH, "Culdn't duplicate handle"},
      {ZR_WRITE, "Error writing to file"},
      {ZR_READ, "Error reading file"},
      {ZR_NOTMMAP, "Caller: can only get memory of a memory zipfile"},
      {ZR_SEEK, "Zip-bug: trying to seek the unseekable"},
      {ZR_NOCHANGE, "Zip-bug: tried to change mind, but not allowed"},
      {ZR_FLATE, "Zip-bug: an internal error during flation"},
      {0x12345, "unknown zip result code"},
      {2, "unknown zip result code"},
  };
  for (const Case& c : cases) {
    char text[80];
    EXPECT_EQ(std::strlen(c.text), FormatZipMessageZ(c.code, text, sizeof text));
    EXPECT_STREQ(c.text, text);
  }
  // A null buffer asks for the length alone: "Success" has 7 characters.
  EXPECT_EQ(7u, FormatZipMessageZ(ZR_OK, nullptr, 0));
  char one[1] = {'x'};
  // One byte leaves room for the terminator and no text.
  EXPECT_EQ(7u, FormatZipMessageZ(ZR_OK, one, 1));
  EXPECT_EQ('\0', one[0]);
  char untouched[4] = {'x', 'x', 'x', 'x'};
  // With size 0 nothing may be written, not even a terminator.
  FormatZipMessageZ(ZR_OK, untouched, 0);
  EXPECT_EQ('x', untouched[0]);
}

}  // namespace
