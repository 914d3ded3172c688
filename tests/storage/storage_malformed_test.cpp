// Damaged compound files: each damage gives a clean STG_E_* failure when the file is opened or
// the stream read, never a crash, a hang or an allocation the file's size cannot justify.
// These check Tessel's own reader and its codes, opened from memory, on both targets; real OLE
// has its own answers to broken files.

#include <functional>

#include "storage/compound_file.h"
#include "storage/memory_medium.h"
#include "storage/foreign_layout.h"
#include "storage/storage_support.h"

namespace storage_test {
namespace {

namespace cfb = tessel::storage;

// Opens the bytes and reads every stream of the root; the first failure, or S_OK.
HRESULT open_and_read_all(const std::string& bytes) {
  // Open, enumeration and reading feed one result, so a damage case need not say at which stage it
  // is noticed. Substorages are skipped, not descended into.
  Ref<IStorage> root;
  HRESULT hr = cfb::open_storage(std::make_unique<storage_test::MemoryMedium>(bytes), kReadMode, u"mem", root.out());
  if (FAILED(hr)) return hr;
  Ref<IEnumSTATSTG> elements;
  hr = root->EnumElements(0, nullptr, 0, elements.out());
  if (FAILED(hr)) return hr;
  STATSTG st{};
  ULONG fetched = 0;
  while (elements->Next(1, &st, &fetched) == S_OK) {
    // Next allocates the name and the caller owns it. It is copied and freed before the type
    // check, so skipping a storage does not leak it.
    OleString name(st.pwcsName);
    CoTaskMemFree(st.pwcsName);
    if (st.type != STGTY_STREAM) continue;
    std::string content;
    hr = read_stream(root.get(), std::string(name.begin(), name.end()), content);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The sizes decide which tables the damages reach. Workbook's 9000 bytes fill 18 sectors of 512,
// so chain indexes up to 10 exist; Summary takes 47 mini sectors of 64 bytes and Ctls 3. A
// Workbook under 4096 bytes would belong in the mini stream, where its chain is no longer in the
// FAT.
const std::vector<ForeignStream> kStreams = {
    {"Workbook", pattern(9000, 1)}, {"Summary", pattern(3000, 2)}, {"Ctls", pattern(130, 3)}};

// apply edits a copy of the bytes and takes positions from the undamaged ForeignFile, so offsets
// stay right even when the edit overwrites a table.
struct Damage {
  const char* what;
  HRESULT expected;
  std::function<void(std::string&, const ForeignFile&)> apply;
};

TEST(StorageMalformed, DamageFailsCleanly) {
  const ForeignFile base = build_foreign(kStreams);
  ASSERT_EQ(S_OK, open_and_read_all(base.bytes));
  const std::uint32_t wb = base.entry.at("Workbook");
  const std::uint32_t summary = base.entry.at("Summary");
  // Byte offset of a sector's FAT entry. A 512-byte FAT sector holds 128 four-byte entries, so
  // sector 130 is entry 2 of fat_sectors[1], 8 bytes in. The [&] lambdas below borrow this helper,
  // wb and summary, so the damages must not outlive this test body.
  auto fat_entry = [&](std::uint32_t sector) {
    return sector_at(base.fat_sectors[sector / 128]) + 4 * (sector % 128);
  };
  // Without the signature the bytes are no compound file (STG_E_FILEALREADYEXISTS); bad fixed
  // fields give STG_E_INVALIDHEADER, and bad sector numbers, counts or links STG_E_DOCFILECORRUPT.
  // Plain offsets are positions in the header: 44 is the FAT sector count, 48 the directory start,
  // 60 the MiniFAT start, 68 and 72 the DIFAT start and count, 76 the first of 109 FAT sector
  // slots.
  const std::vector<Damage> damages = {
      // Header.
      {"empty file", STG_E_FILEALREADYEXISTS, [](std::string& b, const ForeignFile&) { b.clear(); }},
      {"header cut short", STG_E_FILEALREADYEXISTS, [](std::string& b, const ForeignFile&) { b.resize(300); }},
      {"wrong signature", STG_E_FILEALREADYEXISTS, [](std::string& b, const ForeignFile&) { b[3] = 0; }},
      {"pre-release signature", STG_E_OLDFORMAT,
       [](std::string& b, const ForeignFile&) {
         // The casts are needed because braces refuse to narrow a value above 0x7F into a signed
         // char.
         const char old[8] = {0x0E, 0x11, static_cast<char>(0xFC), 0x0D, static_cast<char>(0xD0),
                              static_cast<char>(0xCF), 0x11, 0x0E};
         b.replace(0, 8, old, 8);
       }},
      {"byte order mark", STG_E_INVALIDHEADER, [](std::string& b, const ForeignFile&) { put16(b, 28, 0xFEFF); }},
      {"version 3 with 4096-byte sectors", STG_E_INVALIDHEADER,
       [](std::string& b, const ForeignFile&) { put16(b, 30, 12); }},
      {"sector shift 30", STG_E_INVALIDHEADER, [](std::string& b, const ForeignFile&) { put16(b, 30, 30); }},
      {"mini sector shift", STG_E_INVALIDHEADER, [](std::string& b, const ForeignFile&) { put16(b, 32, 7); }},
      {"mini stream cutoff", STG_E_INVALIDHEADER, [](std::string& b, const ForeignFile&) { put32(b, 56, 512); }},
      {"no FAT sectors", STG_E_DOCFILECORRUPT, [](std::string& b, const ForeignFile&) { put32(b, 44, 0); }},
      {"FAT count beyond the DIFAT", STG_E_DOCFILECORRUPT,
       [](std::string& b, const ForeignFile&) {
         put32(b, 44, 110);  // more than the header holds, and no DIFAT chain
         put32(b, 68, 0);
         put32(b, 72, 1);
       }},
      {"DIFAT chain loops", STG_E_DOCFILECORRUPT,
       [](std::string& b, const ForeignFile& f) {
         put32(b, 44, 120);
         put32(b, 68, f.directory_sector);  // a "DIFAT" sector that names itself as the next
         put32(b, 72, 1);
         std::string& s = b;
         // A DIFAT sector holds 127 FAT sector numbers in bytes 0 to 507 and the link to the next
         // one in bytes 508 to 511. The numbers written here all name a real FAT sector, so none
         // of them is out of range.
         for (int i = 0; i < 127; ++i) put32(s, sector_at(f.directory_sector) + 4 * i, f.fat_sectors[0]);
         put32(s, sector_at(f.directory_sector) + 508, f.directory_sector);
       }},
      {"FAT sector past the end", STG_E_DOCFILECORRUPT,
       [](std::string& b, const ForeignFile&) { put32(b, 76, 0x00FFFFFF); }},
      // Directory.
      {"directory past the end", STG_E_DOCFILECORRUPT, [](std::string& b, const ForeignFile&) { put32(b, 48, 5000); }},
      {"directory chain loops", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put32(b, fat_entry(f.directory_sector), f.directory_sector); }},
      {"root entry is a stream", STG_E_DOCFILECORRUPT,
       [](std::string& b, const ForeignFile& f) { b[entry_at(f, 0) + 66] = 2; }},
      {"entry of unknown type", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { b[entry_at(f, wb) + 66] = 7; }},
      {"link past the directory", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put32(b, entry_at(f, wb) + 68, 40); }},
      {"link to an unused entry", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put32(b, entry_at(f, wb) + 68, 3 + 0 * summary); }},
      {"tree cycle through the root's child", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) {
         // Entry offsets 68 and 72 hold the sibling links, 76 the child link. Whichever entry tops
         // the tree, this makes a cycle: if it is Workbook, the entry links to itself, otherwise
         // the walk comes down to Workbook and back to the top.
         const std::uint32_t first = get32(b, entry_at(f, 0) + 76);
         put32(b, entry_at(f, wb) + 68, first);
       }},
      {"entry links to itself", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put32(b, entry_at(f, wb) + 72, wb); }},
      {"name length odd", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put16(b, entry_at(f, wb) + 64, 17); }},
      {"name length past the field", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put16(b, entry_at(f, wb) + 64, 66); }},
      {"empty name", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put16(b, entry_at(f, wb), 0); }},
      {"two entries of one name", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) {
         // "Ctls" becomes "CTLS"'s twin: "Summary" renamed to "ctls" (names ignore case).
         const char* twin = "ctls";
         const std::size_t at = entry_at(f, summary);
         // Writes all 32 UTF-16 units of the 64-byte name field, so no letter of "Summary" stays
         // behind the shorter name. The length field counts bytes with the terminator: (4 + 1) * 2
         // = 10.
         for (int i = 0; i < 32; ++i) put16(b, at + 2 * i, i < 4 ? twin[i] : 0);
         put16(b, at + 64, 10);
       }},
      // Stream chains and sizes.
      {"stream size past the end of the file", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put32(b, entry_at(f, wb) + 120, 0x7FFFFFF0); }},
      {"stream chain ends early", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put32(b, fat_entry(f.chains.at("Workbook")[5]), 0xFFFFFFFEu); }},
      {"stream chain loops", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) {
         const auto& c = f.chains.at("Workbook");
         // Indexes 3 to 10 of the chain now circle and index 17 is never reached. Counting 18
         // steps from the size would still end, with wrong bytes, so the expected failure requires
         // that the loop itself is noticed.
         put32(b, fat_entry(c[10]), c[3]);
       }},
      {"stream chain runs into a free sector", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) {
         // 0xFFFFFFFF marks a free sector, where 0xFFFFFFFE in the ends-early case closes a chain
         // properly but too soon. Here the chain breaks after 3 of its 18 sectors.
         put32(b, fat_entry(f.chains.at("Workbook")[2]), 0xFFFFFFFFu);
       }},
      {"stream starts past the end", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put32(b, entry_at(f, wb) + 116, 0x00FFFFFF); }},
      {"stream starts at a special number", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put32(b, entry_at(f, wb) + 116, 0xFFFFFFFCu); }},
      // The mini stream.
      {"mini stream past the end", STG_E_DOCFILECORRUPT,
       [](std::string& b, const ForeignFile& f) { put32(b, entry_at(f, 0) + 116, 0x0FFFFFFF); }},
      {"mini stream shorter than its streams", STG_E_DOCFILECORRUPT,
       [](std::string& b, const ForeignFile& f) { put32(b, entry_at(f, 0) + 120, 64); }},
      {"mini stream chain loops", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put32(b, fat_entry(f.mini_stream[0]), f.mini_stream[0]); }},
      {"MiniFAT past the end", STG_E_DOCFILECORRUPT, [](std::string& b, const ForeignFile&) { put32(b, 60, 0x00FFFFFF); }},
      {"mini chain loops", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) {
         const auto& c = f.chains.at("Summary");
         // Mini chains hold mini sector numbers, linked through the MiniFAT. One MiniFAT sector
         // has 128 entries, so this offset holds only while c[3] is below 128.
         put32(b, sector_at(f.minifat_sector) + 4 * c[3], c[1]);
       }},
      {"mini chain past the mini stream", STG_E_DOCFILECORRUPT,
       [&](std::string& b, const ForeignFile& f) { put32(b, entry_at(f, summary) + 116, 100); }},
  };
  for (const Damage& d : damages) {
    // A fresh copy for each case keeps damages from adding up, and EXPECT lets the rest run after
    // a mismatch.
    std::string bytes = base.bytes;
    d.apply(bytes, base);
    EXPECT_EQ(d.expected, open_and_read_all(bytes)) << d.what;
  }
}

// Damage that other readers accept: the data is read as it stands.
TEST(StorageMalformed, TolerableDamageStillReads) {
  const ForeignFile base = build_foreign(kStreams);
  const std::vector<Damage> damages = {
      {"file cut inside its last sector", S_OK,
       [](std::string& b, const ForeignFile&) { b.resize(b.size() - 100); }},
      {"high half of a version 3 stream size", S_OK,
       [](std::string& b, const ForeignFile& f) { put32(b, entry_at(f, f.entry.at("Workbook")) + 124, 0xDEAD); }},
      {"FAT count with garbage in its high bytes", S_OK,
       [](std::string& b, const ForeignFile& f) { put32(b, 44, 0x00800000 | static_cast<std::uint32_t>(f.fat_sectors.size())); }},
      {"a second FAT sector the file is too small to need", S_OK,
       [](std::string& b, const ForeignFile& f) {
         put32(b, 44, 2);
         put32(b, 80, f.fat_sectors[0]);
       }},
      {"two streams share sectors", S_OK,
       [](std::string& b, const ForeignFile& f) {
         // Ctls starts where Summary does in the mini stream.
         put32(b, entry_at(f, f.entry.at("Ctls")) + 116, f.chains.at("Summary")[0]);
       }},
  };
  for (const Damage& d : damages) {
    std::string bytes = base.bytes;
    d.apply(bytes, base);
    EXPECT_EQ(d.expected, open_and_read_all(bytes)) << d.what;
  }
}

// A file whose streams share sectors is saved without letting a write to one stream change
// the other: the shared streams are moved apart.
// Files on disk through Tessel's own reader, whichever implementation the target's
// StgOpenStorage is.
HRESULT open_ours(const std::filesystem::path& path, Ref<IStorage>& root, DWORD mode) {
  return cfb::open_file(ole_path(path).c_str(), nullptr, mode, nullptr, 0, root.out());
}

TEST(StorageMalformed, SharedSectorsAreSeparatedOnSave) {
  ForeignFile base = build_foreign(kStreams);
  // Ctls keeps its size of 130, so it now reads the first 3 mini sectors of Summary's chain: 64 +
  // 64 + 2 bytes.
  put32(base.bytes, entry_at(base, base.entry.at("Ctls")) + 116, base.chains.at("Summary")[0]);
  const auto file = tessel_test::scratch_dir("shared") / "shared.xls";
  tessel_test::write_bytes(file, base.bytes);
  std::string ctls_before;
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, open_ours(file, root, kWriteMode));
    ASSERT_EQ(S_OK, read_stream(root.get(), "Ctls", ctls_before));
    EXPECT_TRUE(ctls_before == kStreams[1].bytes.substr(0, 130));
    // The new text keeps the 3000-byte size and so stays in the mini stream. Written in place over
    // the shared mini sectors, it would turn all of Ctls into 'S'. Leaving this block releases the
    // storage before the file is opened again.
    ASSERT_EQ(S_OK, write_stream(root.get(), "Summary", std::string(3000, 'S')));
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, open_ours(file, root, kReadMode));
  std::string ctls_after, summary;
  ASSERT_EQ(S_OK, read_stream(root.get(), "Ctls", ctls_after));
  ASSERT_EQ(S_OK, read_stream(root.get(), "Summary", summary));
  EXPECT_TRUE(ctls_after == ctls_before);
  EXPECT_EQ(std::string(3000, 'S'), summary);
}

// Damaged files of the corpus: a clean failure, or (where olefile reads the stream too) the
// same bytes. (Real OLE under Wine dies on one of them, so this stays on our reader.)
TEST(StorageCorpus, DamagedFilesFailCleanlyOrReadAsOlefile) {
  // readable limits success, not failure: a clean refusal passes for each file, but reading a
  // Workbook where readable is false fails the test.
  struct Case {
    const char* file;
    bool readable;  // olefile reads a Workbook stream from it
  };
  const Case cases[] = {
      {"corrupted_error.xls", true},
      {"xls2csv_ole_ole2_fread_327.xls", false},
      {"xls2csv_ole_read_MSAT_772.xls", true},
      {"xls2csv_ole_read_MSAT_body_637.xls", true},
      {"xls2csv_ole_read_MSAT_body_687.xls", false},
  };
  const auto dir = tessel_test::scratch_dir("damaged");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path original =
        std::filesystem::path(TESSEL_TEST_DATA) / "xls-corpus" / "malformed" / c.file;
    Ref<IStorage> root;
    // Opens the corpus file in place, hence for reading only. root stays open until the pass ends,
    // and denying only writers lets olefile read the same file meanwhile.
    HRESULT hr = open_ours(original, root, STGM_READ | STGM_SHARE_DENY_WRITE);
    std::string workbook;
    if (SUCCEEDED(hr)) hr = read_stream(root.get(), "Workbook", workbook);
    if (FAILED(hr)) {
      // STG_E_* codes have 0x8003 as their upper half, the failure bit and the storage facility,
      // as in 0x80030109. E_FAIL, 0x80004005, gives 0x8000 and is rejected. The cast matters, as
      // shifting a negative HRESULT would bring in sign bits.
      EXPECT_EQ(0x8003u, static_cast<std::uint32_t>(hr) >> 16) << std::hex << hr;
      continue;
    }
    EXPECT_TRUE(c.readable) << "read a Workbook stream that olefile cannot find";
    const std::filesystem::path bytes = dir / (std::string(c.file) + ".Workbook.bin");
    tessel_test::write_bytes(bytes, workbook);
    expect_olefile_stream(original, "Workbook", bytes, c.file);
  }
}

}  // namespace
}  // namespace storage_test
