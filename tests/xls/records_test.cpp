// The record layer: CONTINUE pieces, the SST's split rules in both directions, RK numbers,
// strings, and the stream reader's handling of substreams.
#include <gtest/gtest.h>

#include <cstring>

#include "xls/records/continued_string.h"
#include "xls/records/record.h"
#include "xls/records/rk.h"
#include "xls/records/shared_texts.h"
#include "xls/records/stream.h"
#include "xls/saving/byte_sink.h"
#include "xls_test_util.h"

using namespace xls_test;
using namespace YExcel;

namespace {

// A record of raw data, to see the base writer's pieces.
class Raw : public records::Record {
public:
  explicit Raw(std::uint32_t size) : Record(0x1234), bytes_(size) {
    // The pattern repeats after 256 bytes, and 8224 is 32 more than a multiple of 256. Successive
    // full pieces therefore start with different bytes (0, 224, 192), and pieces joined in the
    // wrong order would show.
    for (std::uint32_t i = 0; i < size; ++i) bytes_[i] = static_cast<std::uint8_t>(i * 7);
  }
  std::uint32_t DataSize() override { return dataSize_ = static_cast<std::uint32_t>(bytes_.size()); }
  Bytes bytes_;

protected:
  void Encode(ByteWriter& out) override { out.bytes(bytes_.data(), bytes_.size()); }
};

// A record whose fields encode to `encoded` bytes while it reports `claimed`.
class Liar : public records::Record {
public:
  // The claimed size decides how much room the caller provides, the encoded size how many bytes
  // Encode really produces, so a mismatch in either direction can be set up.
  Liar(std::uint32_t claimed, std::uint32_t encoded) : Record(0x1234), claimed_(claimed), encoded_(encoded) {}
  std::uint32_t DataSize() override { return dataSize_ = claimed_; }

protected:
  void Encode(ByteWriter& out) override {
    for (std::uint32_t i = 0; i < encoded_; ++i) out.u8(0xAB);
  }

private:
  std::uint32_t claimed_, encoded_;
};

// Writes a record into a buffer of exactly RecordSize bytes and expects Write to report the same
// count, so each test that uses it also checks that the two agree.
Bytes write(records::Record& r) {
  Bytes out(r.RecordSize());
  EXPECT_EQ(out.size(), r.Write(out.data()));
  return out;
}

TEST(RecordWriter, CutsDataIntoPiecesOfAtMost8224Bytes) {
  struct Case {
    std::uint32_t size;
    std::vector<std::uint32_t> pieces;
  } cases[] = {{0, {0}}, {8224, {8224}}, {8225, {8224, 1}}, {20000, {8224, 8224, 3552}}};
  // A record of 0 bytes still has its header and one empty piece. For 20000 bytes, three pieces of
  // 8224, 8224 and 3552 carry three 4-byte headers, 20012 bytes in all.
  for (const Case& c : cases) {
    Raw r(c.size);
    Bytes out = write(r);
    EXPECT_EQ(c.size + 4 * c.pieces.size(), out.size()) << c.size;
    auto recs = walk(out);
    ASSERT_EQ(c.pieces.size(), recs.size()) << c.size;
    Bytes joined;
    for (std::size_t i = 0; i < recs.size(); ++i) {
      // The first piece keeps the record's own type; the following ones are CONTINUE records
      // (0x003C).
      EXPECT_EQ(i == 0 ? 0x1234 : 0x003C, recs[i].type);
      EXPECT_EQ(c.pieces[i], recs[i].data.size());
      joined.insert(joined.end(), recs[i].data.begin(), recs[i].data.end());
    }
    EXPECT_EQ(r.bytes_, joined);
  }
}

TEST(RecordWriter, ARecordThatEncodesOtherThanItsSizeWritesNothingAndFails) {
  // Short and long encodings, in one piece and in several; the guard bytes after the record's
  // room must stay as they were.
  struct Case {
    std::uint32_t claimed, encoded;
  } cases[] = {{10, 9}, {10, 11}, {10, 0}, {9000, 8999}, {9000, 9001}};
  for (const Case& c : cases) {
    Liar r(c.claimed, c.encoded);
    // RecordSize follows the claim: 9000 bytes need two pieces and so 9008 bytes of room. The 16
    // bytes after that are the guard, which an encoding of 9001 bytes must not reach.
    const std::uint32_t size = r.RecordSize();
    Bytes out(size + 16, 0xEE);
    EXPECT_EQ(0u, r.Write(out.data())) << c.claimed << " " << c.encoded;
    EXPECT_EQ(Bytes(16, 0xEE), Bytes(out.begin() + size, out.end())) << c.claimed;
  }
  // The same class with matching sizes succeeds, 10 bytes of data and a 4-byte header, which shows
  // that the zeros above come from the mismatch.
  Liar honest(10, 10);
  Bytes out(honest.RecordSize());
  EXPECT_EQ(14u, honest.Write(out.data()));
}

TEST(RecordReader, JoinsContinueRecordsAndReportsWhatItConsumed) {
  // A FORMAT record whose string runs into a CONTINUE record (no flags byte: not a string
  // record with split rules, just joined data).
  Bytes fmt = cat({le16(170), le16(5), Bytes{0}, Bytes{'a', 'b'}});
  Bytes rest{'c', 'd', 'e'};
  StreamBuilder s;
  s.record(0x041E, fmt).record(0x003C, rest).record(0x000A, {});
  records::Format f;
  // The string claims five characters and only two lie in the first record. The count returned is
  // 4 + 7 + 4 + 3 = 18: it takes in the CONTINUE header and stops before the record of type
  // 0x000A.
  EXPECT_EQ(4u + fmt.size() + 4 + rest.size(), f.Read(s.bytes.data(), s.bytes.size()));
  EXPECT_EQ(170, f.index);
  EXPECT_EQ("abcde", f.format.NarrowText());
}

TEST(RecordReader, ReadsPastTheStreamAreFormatErrors) {
  StreamBuilder s;
  s.record(0x0203, Bytes(14, 0));
  const Bytes& b = s.bytes;
  records::Number n;
  EXPECT_THROW(n.Read(b.data(), 3), FormatError);               // header cut
  EXPECT_THROW(n.Read(b.data(), b.size() - 1), FormatError);    // data cut
  StreamBuilder shortRecord;
  // Here header and stream agree on 10 bytes, so the failure must come from reading the fields:
  // row, column and XF take 6, which leaves 4 of the 8 bytes that the value needs.
  shortRecord.record(0x0203, Bytes(10, 0));                      // NUMBER without its value
  EXPECT_THROW(n.Read(shortRecord.bytes.data(), shortRecord.bytes.size()), FormatError);
}

// ---- SST ------------------------------------------------------------------------------------

// The SST as written: the pieces' data sizes and their joined data.
struct WrittenSST {
  std::vector<std::size_t> pieces;
  std::vector<Bytes> data;
};

// Splits the written table back into its records, so that the layout tests can check where each
// piece was cut and what it begins with.
WrittenSST write_sst(records::SharedStringTable& sst) {
  Bytes out = write(sst);
  WrittenSST w;
  for (auto& r : walk(out)) {
    w.pieces.push_back(r.data.size());
    w.data.push_back(r.data);
  }
  return w;
}

// Fills the first record up to `room` bytes before its limit with 8-bit strings.
void fill_to(records::SharedStringTable& sst, std::uint32_t room) {
  // The two 32-bit counts at the start of the table take 8 bytes. Each 8-bit string then costs 3
  // bytes, a 16-bit character count and the flags, besides its characters.
  std::uint32_t pos = 8;
  const std::uint32_t target = kMaxRecordData - room;
  // Strings of 1000 go in until at most 1003 bytes remain, and one last string takes up exactly
  // the rest. For room 10 the target is 8214: eight strings bring the position to 8032, and the
  // last has 182 - 3 = 179 characters. The rest must be at least 3, or the length would wrap
  // around.
  while (target - pos > 3 + 1000) {
    sst.Add(std::string_view(std::string(1000, 'f')));
    pos += 1003;
  }
  sst.Add(std::string_view(std::string(target - pos - 3, 'g')));
}

TEST(SharedStringTableLayout, StringEndingAtTheLimitStaysWhole) {
  records::SharedStringTable sst;
  fill_to(sst, 10);
  sst.Add(std::string_view("1234567"));  // 3 + 7 = 10 bytes: ends exactly at 8224
  sst.Add(std::string_view("next"));
  auto w = write_sst(sst);
  ASSERT_EQ(2u, w.pieces.size());
  EXPECT_EQ(8224u, w.pieces[0]);
  // The second piece starts with a new string, so it opens with that string's own count and flags,
  // without an extra flags byte for a continued text.
  EXPECT_EQ((Bytes{4, 0, 0, 'n', 'e', 'x', 't'}), w.data[1]);
}

TEST(SharedStringTableLayout, ElevenBytesLeftStartANewRecordTwelveSplitTheString) {
  // With 12 bytes left, the header and 9 of the 20 characters still fit, and the other 11 follow
  // in the next piece behind a flags byte. With 11 left, the string moves whole to the next record
  // and the first one ends 11 bytes short.
  for (std::uint32_t room : {11u, 12u}) {
    records::SharedStringTable sst;
    fill_to(sst, room);
    sst.Add(std::string_view(std::string(20, 'x')));
    auto w = write_sst(sst);
    ASSERT_EQ(2u, w.pieces.size()) << room;
    if (room == 11) {
      EXPECT_EQ(8224u - 11, w.pieces[0]);
      EXPECT_EQ(cat({le16(20), Bytes{0}, Bytes(20, 'x')}), w.data[1]);
    } else {
      EXPECT_EQ(8224u, w.pieces[0]);  // header and 9 characters
      EXPECT_EQ(cat({Bytes{0}, Bytes(11, 'x')}), w.data[1]);
    }
  }
}

TEST(SharedStringTableLayout, Utf16FirstPieceHoldsWholeCharacters) {
  for (std::uint32_t room : {20u, 21u}) {
    records::SharedStringTable sst;
    fill_to(sst, room);
    sst.Add(std::u16string_view(std::u16string(30, u'\u0416')));
    auto w = write_sst(sst);
    ASSERT_EQ(2u, w.pieces.size());
    // Even room: the first piece ends one byte before the limit.
    EXPECT_EQ(room % 2 == 0 ? 8223u : 8224u, w.pieces[0]) << room;
    // The room less the 3-byte header, halved, rounding down. Room 20 gives 8 characters and 19
    // bytes used, so one byte stays free; room 21 gives 9 characters and fills the record. The
    // next piece holds a flags byte and the other 22 or 21 characters.
    const std::size_t first = (room - 3) / 2;
    EXPECT_EQ(1 + 2 * (30 - first), w.pieces[1]);
    // A continued piece repeats the width of its characters: 1 for 16-bit units, 0 for 8-bit ones.
    EXPECT_EQ(1, w.data[1][0]);
  }
}

TEST(SharedStringTableLayout, Long8BitStringStartingARecordIsCutIntoFlaggedPieces) {
  records::SharedStringTable sst;
  // Five bytes are too few to split a string, so the long one begins in a fresh record and the
  // first piece ends early.
  fill_to(sst, 5);
  sst.Add(std::string_view(std::string(20000, 'z')));
  auto w = write_sst(sst);
  ASSERT_EQ(4u, w.pieces.size());
  // The first full piece spends 3 bytes on the header and the second 1 on the flags, which leaves
  // 8221 and 8223 characters. The last piece takes the remaining 20000 - 8221 - 8223 = 3556.
  EXPECT_EQ(3u + 8221, w.pieces[1]);
  EXPECT_EQ(1u + 8223, w.pieces[2]);
  EXPECT_EQ(1u + 3556, w.pieces[3]);
  EXPECT_EQ(0, w.data[2][0]);
  EXPECT_EQ(0, w.data[3][0]);
}

TEST(SharedStringTableLayout, WrittenTablesReadBackInBothWidths) {
  records::SharedStringTable sst;
  std::vector<std::string> narrow;
  std::vector<std::u16string> wide;
  for (int i = 0; i < 40; ++i) {
    // Lengths grow from 500 to 31583 characters for the 8-bit strings and from 300 to 12429 for
    // the 16-bit ones, so cuts fall at many different places and some strings span several
    // records.
    narrow.push_back(std::string(500 + 797 * i, static_cast<char>('a' + i % 26)));
    wide.push_back(std::u16string(300 + 311 * i, static_cast<char16_t>(0x0400 + i)));
    sst.Add(std::string_view(narrow.back()));
    sst.Add(std::u16string_view(wide.back()));
  }
  // The table's count field is set by hand to match the strings added: 40 of each width, with the
  // 8-bit ones at even indexes and the 16-bit ones at odd indexes.
  sst.uniqueCount = 80;
  Bytes out = write(sst);
  // Through a sink, a buffer at a time, the record comes out the same.
  std::vector<std::uint8_t> streamed;
  VectorSink sink(streamed);
  ASSERT_TRUE(SharedTexts::WriteTo(sst, sink));
  EXPECT_TRUE(Bytes(streamed.begin(), streamed.end()) == out);
  records::SharedStringTable back;
  ASSERT_EQ(out.size(), back.Read(out.data(), out.size()));
  ASSERT_EQ(80u, back.StringCount());
  for (int i = 0; i < 40; ++i) {
    EXPECT_FALSE(back.IsWide(2 * i));
    EXPECT_TRUE(narrow[i] == back.Narrow(2 * i)) << i << ": " << back.Narrow(2 * i).size();
    EXPECT_TRUE(back.IsWide(2 * i + 1));
    EXPECT_TRUE(wide[i] == back.Units(2 * i + 1)) << i << ": " << back.Units(2 * i + 1).size();
  }
}

// A table read from a record keeps its strings in pages of texts, strings added later in blocks
// of their own; copies, moves and added strings all name the same characters, and a copy
// outlives the table it came from.
TEST(SharedStringTableReading, ReadAndAddedStringsSurviveCopiesMovesAndClearing) {
  records::SharedStringTable sst;
  std::vector<std::u16string> texts;
  for (int i = 0; i < 3000; ++i) {  // about 2.5 MB of characters: several pages
    // Each seventh text is Cyrillic and added as 16-bit, the others are ASCII letters and added as
    // 8-bit, so both widths lie side by side in the table.
    texts.push_back(std::u16string(300 + i % 500, static_cast<char16_t>(i % 7 == 0 ? 0x0416 : 'a' + i % 26)));
    if (i % 7 == 0)
      sst.Add(std::u16string_view(texts.back()));
    else
      sst.Add(std::string(texts.back().begin(), texts.back().end()));
  }
  sst.uniqueCount = 3000;
  const Bytes out = write(sst);
  // Counts the strings that differ from texts instead of expecting each one, so a broken table
  // gives one failure with a number and not thousands. The width that the table reports decides
  // which getter is asked.
  auto same = [&](const records::SharedStringTable& t, std::size_t count) {
    int wrong = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::u16string& want = texts[i];
      if (t.IsWide(i)) wrong += t.Units(i) != want;
      else wrong += std::u16string(t.Narrow(i).begin(), t.Narrow(i).end()) != want;
    }
    return wrong;
  };
  auto read = std::make_unique<records::SharedStringTable>();
  ASSERT_EQ(out.size(), read->Read(out.data(), out.size()));
  // These go in after the read and as 16-bit text, though their characters are ASCII, so the table
  // mixes strings from the record with strings added by a caller.
  for (int i = 0; i < 5; ++i) {
    texts.push_back(u"added " + std::u16string(1, static_cast<char16_t>('0' + i)));
    read->Add(std::u16string_view(texts.back()));
  }
  ASSERT_EQ(3005u, read->StringCount());
  EXPECT_EQ(0, same(*read, 3005));
  // The copy has to be taken before the move. Clearing and destroying the source afterwards shows
  // that neither the copy nor the moved table depends on the object it came from.
  records::SharedStringTable copy(*read);
  records::SharedStringTable moved(std::move(*read));
  read->Clear();
  read.reset();
  EXPECT_EQ(0, same(copy, 3005));
  EXPECT_EQ(0, same(moved, 3005));
  // Clearing one owner must not take the characters away from the other, so the copy is compared
  // once more.
  moved.Clear();
  EXPECT_EQ(0u, moved.StringCount());
  EXPECT_EQ(0, same(copy, 3005));
}

TEST(SharedStringTableReading, WidthMayChangeBetweenPiecesAndRunsArePassedOver) {
  // "ab" 8-bit, continued as UTF-16 "\u0416c"; then a rich string with a run and a phonetic
  // block; then an 8-bit string beginning exactly at the next CONTINUE record.
  Bytes sst = cat({le32(3), le32(3), le16(4), Bytes{0}, Bytes{'a', 'b'}});
  // The leading 1 switches the rest of the first string to 16-bit. Flags 0x0C on the second string
  // announce formatting runs and a phonetic block: the run count (1) and block size (3) stand
  // before "hi", and the 4-byte run and 3 bytes of block after it.
  Bytes cont1 = cat({Bytes{1}, le16(0x0416), le16('c'), le16(2), Bytes{0x0C}, le16(1), le32(3),
                     Bytes{'h', 'i'}, le32(0), Bytes{9, 9, 9}});
  // A string that begins together with the record has no extra flags byte in front: the first two
  // bytes are already its count.
  Bytes cont2 = cat({le16(3), Bytes{0}, Bytes{'x', 'y', 'z'}});
  StreamBuilder s;
  s.record(0x00FC, sst).record(0x003C, cont1).record(0x003C, cont2);
  records::SharedStringTable t;
  EXPECT_EQ(s.bytes.size(), t.Read(s.bytes.data(), s.bytes.size()));
  ASSERT_EQ(3u, t.StringCount());
  // One 16-bit piece makes the whole string wide; the 8-bit "ab" is widened to join it.
  EXPECT_TRUE(t.IsWide(0));
  EXPECT_EQ(u"ab\u0416c", t.Units(0));
  EXPECT_EQ("hi", t.Narrow(1));
  EXPECT_EQ("xyz", t.Narrow(2));
}

// The table is read where it lies in the stream: a field that a CONTINUE header cuts in two
// reads as it would from the joined data.
TEST(SharedStringTableReading, AFieldCutByAContinueHeaderReadsAsJoined) {
  // Both counts, then "ok" whose character count is cut after its first byte, then a
  // rich-text string whose run count is cut.
  Bytes sst = cat({le32(2), le32(2), Bytes{2}});
  // The first zero is the high byte of the count 2, the second the string's flags. No flags byte
  // is repeated at the start of this record, because the cut falls in a field and not among
  // characters. The final 1 is the low byte of the next string's run count.
  Bytes cont1 = cat({Bytes{0}, Bytes{0}, Bytes{'o', 'k'}, le16(1), Bytes{0x08, 1}});
  // The high byte of the run count comes first, then the only character and the 4 bytes of the
  // single run, which must be consumed for the sizes to agree.
  Bytes cont2 = cat({Bytes{0}, Bytes{'r'}, le32(7)});
  StreamBuilder s;
  s.record(0x00FC, sst).record(0x003C, cont1).record(0x003C, cont2);
  records::SharedStringTable t;
  EXPECT_EQ(s.bytes.size(), t.Read(s.bytes.data(), s.bytes.size()));
  ASSERT_EQ(2u, t.StringCount());
  EXPECT_EQ("ok", t.Narrow(0));
  EXPECT_EQ("r", t.Narrow(1));
}

TEST(SharedStringTableReading, CountsBeyondTheDataAreFormatErrors) {
  StreamBuilder s;
  // The string claims 50 characters and one is there. The record's own length is consistent, so
  // the error has to come from the string's count.
  s.record(0x00FC, cat({le32(1), le32(1), le16(50), Bytes{0}, Bytes{'a'}}));
  records::SharedStringTable t;
  EXPECT_THROW(t.Read(s.bytes.data(), s.bytes.size()), FormatError);
}

// ---- RK -------------------------------------------------------------------------------------

TEST(RKNumbers, DecodeAllFourForms) {
  // Bit 0 of an RK value means divided by 100 and bit 1 a signed 30-bit integer; otherwise the
  // upper 30 bits are the top of a double. 0x0EDB is 3803: both bits are set and the rest is 950,
  // giving 9.5, while 0x0193 holds 100 and gives the integer 1. 0x40240001 is the top of 10.0,
  // divided to 0.1.
  struct Case {
    std::uint32_t rk;
    bool isInteger;
    double value;
  } cases[] = {
      {0x0000000E, true, 3},      {0x00000EDB, false, 9.5},   {0x00000193, true, 1},
      {0x3FF00000, false, 1.0},   {0x40240001, false, 0.1},   {0xFFFFFFFE, true, -1},
  };
  for (const Case& c : cases) {
    RKValue v = DecodeRK(c.rk);
    EXPECT_EQ(c.isInteger, v.isInteger) << std::hex << c.rk;
    EXPECT_EQ(c.value, v.isInteger ? v.integer : v.number) << std::hex << c.rk;
  }
}

TEST(RKNumbers, EncodeAndEligibility) {
  // The integer goes above the two flag bits with bit 1 set: 5 * 4 + 2 = 22. The double 0.1 has no
  // short form of its own, so it is stored as 10.0 with the bit for division by 100.
  EXPECT_EQ(22u, EncodeRKInteger(5));
  EXPECT_EQ(0xFFFFFFFEu, EncodeRKInteger(-1));
  EXPECT_EQ(0x40240001u, EncodeRKDouble(0.1));
  EXPECT_EQ(0x3FF00000u, EncodeRKDouble(1.0));
  // The double form keeps 18 fraction bits, enough for 1.5 and -2.25 but not for a third. 12345.67
  // times 100 is 1234567, an odd number between 2^20 and 2^21, which needs 20 fraction bits.
  struct Case {
    double v;
    bool eligible;
  } cases[] = {{0.1, true},       {1.5, true},   {-2.25, true},  {1.0 / 3, false},
               {12345.67, false}, {1e300, false}, {0.015, false}, {214748.36, false}};
  for (const Case& c : cases) EXPECT_EQ(c.eligible, IsRKEligible(c.v)) << c.v;
}

// ---- Strings and simple records -------------------------------------------------------------

TEST(LongString, RichAndPhoneticStringsAreWrittenBackPlain) {
  Bytes fmt = cat({le16(200), le16(2), Bytes{0x0C}, le16(1), le32(2), Bytes{'#', '0'}, le32(0),
                   Bytes{7, 7}});
  StreamBuilder s;
  s.record(0x041E, fmt);
  records::Format f;
  f.Read(s.bytes.data(), s.bytes.size());
  Bytes out = write(f);
  // The flags go out as 0, and the run and phonetic block with their counts are gone. The data
  // shrinks from 19 bytes to 7: index, character count, flags and the two characters.
  EXPECT_EQ(cat({le16(0x041E), le16(7), le16(200), le16(2), Bytes{0}, Bytes{'#', '0'}}), out);
}

TEST(ShortString, SheetNameOf200CharactersKeepsItsCount) {
  std::string name(200, 'n');
  StreamBuilder s;
  // The name's count is a single byte, and 200 is above 127: taken as a signed char it would turn
  // into -56.
  s.record(0x0085, cat({le32(0), Bytes{0, 0, 200, 0}, Bytes(name.begin(), name.end())}));
  records::BoundSheet b;
  b.Read(s.bytes.data(), s.bytes.size());
  EXPECT_EQ(name, b.name.NarrowText());
  Bytes out = write(b);
  EXPECT_EQ(s.bytes, out);
}

TEST(GlobalsWriter, FormatsBelow164AreBuiltInAndNotWritten) {
  Workbook g;
  g.formats_.resize(2);
  g.formats_[0].index = 163;
  g.formats_[1].index = 164;
  Bytes out(g.RecordSize());
  ASSERT_EQ(out.size(), g.Write(out.data()));
  int formats = 0;
  for (auto& r : walk(out))
    if (r.type == 0x041E) {
      ++formats;
      EXPECT_EQ(164, u16(r.data, 0));
    }
  EXPECT_EQ(1, formats);
}

TEST(GlobalsWriter, FormatsReadFromAFileAreWrittenBackWhateverTheirIndex) {
  // A German workbook's own currency string for built-in index 7, and a user format.
  const std::string euro = "#,##0.00 \x80";  // 8-bit (Latin-1 form) text
  // Builds the body of a FORMAT record: index, character count, a flags byte of 0 for 8-bit text,
  // then the characters.
  auto format = [](std::uint16_t index, const std::string& text) {
    return cat({le16(index), le16(static_cast<std::uint16_t>(text.size())), Bytes{0},
                Bytes(text.begin(), text.end())});
  };
  StreamBuilder s;
  s.bof(0x0005).record(0x041E, format(7, euro)).record(0x041E, format(170, "0.000")).eof();
  Workbook g;
  g.Read(s.bytes.data(), s.bytes.size());
  ASSERT_EQ(2u, g.formats_.size());
  g.formats_.emplace_back();
  g.formats_.back().index = 40;  // made by a caller below 164: not written
  Bytes out(g.RecordSize());
  ASSERT_EQ(out.size(), g.Write(out.data()));
  std::vector<std::uint16_t> written;
  for (auto& r : walk(out))
    if (r.type == 0x041E) written.push_back(u16(r.data, 0));
  // Index 7 is kept because it was read from the stream, while 40 is dropped although both lie
  // below 164. The origin of a format decides, not its number alone.
  EXPECT_EQ((std::vector<std::uint16_t>{7, 170}), written);
  Workbook again;
  again.Read(out.data(), out.size());
  ASSERT_EQ(2u, again.formats_.size());
  EXPECT_EQ(7, again.formats_[0].index);
  EXPECT_EQ(euro, again.formats_[0].format.NarrowText());
}

TEST(SheetWriter, MergedAreasGoInRecordsOf1027) {
  Worksheet w;
  w.mergedCells_.resize(1028);
  // Each area gets its own first row, though the checks below look only at the counts and sizes of
  // the records.
  for (std::size_t i = 0; i < 1028; ++i) w.mergedCells_[i].firstRow = static_cast<std::uint16_t>(i);
  Bytes out(w.RecordSize());
  ASSERT_EQ(out.size(), w.Write(out.data()));
  std::vector<std::size_t> counts;
  for (auto& r : walk(out))
    if (r.type == 0x00E5) {
      counts.push_back(u16(r.data, 0));
      // A 2-byte count and 8 bytes an area: 1027 areas take 8218 bytes and fit within 8224, one
      // more would need 8226.
      EXPECT_EQ(2 + 8 * counts.back(), r.data.size());
    }
  EXPECT_EQ((std::vector<std::size_t>{1027, 1}), counts);
}

// ---- The stream reader ----------------------------------------------------------------------

StreamBuilder& globals(StreamBuilder& s, int sheets, std::vector<std::uint32_t> at = {}) {
  // Appends a globals substream with one BOUNDSHEET for each sheet, named "A", "B" and so on.
  // Sheets without an entry in at get stream position 0.
  s.bof(0x0005);
  for (int i = 0; i < sheets; ++i)
    s.record(0x0085, cat({le32(i < static_cast<int>(at.size()) ? at[i] : 0), Bytes{0, 0, 1, 0},
                          Bytes{static_cast<std::uint8_t>('A' + i)}}));
  return s.eof();
}

// The 14 bytes of a NUMBER record: row, column, XF 0 and the value at offset 6. The value is
// copied in the host's byte order, which must be little-endian to match the file format.
Bytes number(std::uint16_t row, std::uint16_t col, double v) {
  Bytes b = cat({le16(row), le16(col), le16(0), Bytes(8, 0)});
  std::memcpy(b.data() + 6, &v, 8);
  return b;
}

TEST(StreamReader, StreamNotBeginningWithBOFGivesNothing) {
  StreamBuilder s;
  s.eof();
  Workbook g;
  std::vector<Worksheet> sheets;
  EXPECT_EQ(0u, ReadStream(s.bytes.data(), s.bytes.size(), g, sheets));
  EXPECT_TRUE(sheets.empty());
}

TEST(StreamReader, ChartSheetBetweenWorksheetsIsSkippedWithItsName) {
  StreamBuilder first, chart, last;
  first.bof(0x0010).record(0x0203, number(0, 0, 1.5)).eof();
  // A second BOF and EOF pair sits inside the chart, so the reader has to track nesting to find
  // the EOF that really ends it.
  chart.bof(0x0020).record(0x1033, {}).bof(0x0020).eof().record(0x1034, {}).eof();
  last.bof(0x0010).record(0x0203, number(1, 1, 2.5)).eof();
  StreamBuilder probe;
  // The sheet positions depend on the size of the globals, which contain those positions. A first
  // build with zeros settles this, since the values do not change the size.
  const auto g0 = static_cast<std::uint32_t>(globals(probe, 3).bytes.size());
  const auto g1 = g0 + static_cast<std::uint32_t>(first.bytes.size());
  const auto g2 = g1 + static_cast<std::uint32_t>(chart.bytes.size());
  StreamBuilder s;
  globals(s, 3, {g0, g1, g2});
  s.bytes = cat({s.bytes, first.bytes, chart.bytes, last.bytes});
  Workbook g;
  std::vector<Worksheet> sheets;
  EXPECT_EQ(s.bytes.size(), ReadStream(s.bytes.data(), s.bytes.size(), g, sheets));
  ASSERT_EQ(2u, sheets.size());
  // The chart's name "B" must go along with its substream: were it kept, the second worksheet
  // would be paired with the wrong name.
  ASSERT_EQ(2u, g.boundSheets_.size());
  EXPECT_EQ("A", g.boundSheets_[0].name.NarrowText());
  EXPECT_EQ("C", g.boundSheets_[1].name.NarrowText());
}

TEST(StreamReader, RowBlockWithoutDBCellEndsAtTheSheetsEOF) {
  StreamBuilder s;
  globals(s, 2);
  // A ROW record for row 0 with cells from column 0 up to, but not including, column 1.
  Bytes row = cat({le16(0), le16(0), le16(1), le16(255), le32(0), le32(0x100)});
  s.bof(0x0010).record(0x0208, row).record(0x0203, number(0, 0, 4.0)).eof();
  s.bof(0x0010).record(0x0208, row).record(0x0203, number(0, 0, 5.0)).eof();
  Workbook g;
  std::vector<Worksheet> sheets;
  EXPECT_EQ(s.bytes.size(), ReadStream(s.bytes.data(), s.bytes.size(), g, sheets));
  ASSERT_EQ(2u, sheets.size());
  ASSERT_EQ(1u, sheets[1].cellTable_.rowBlocks_.size());
  // The second sheet's block holds just its own cell, so the block left open in the first sheet
  // did not run on past that sheet's EOF.
  EXPECT_EQ(1u, sheets[1].cellTable_.rowBlocks_[0].cellBlocks_.size());
}

TEST(StreamReader, CellsAfterARowBlockWithoutDBCellStillReachTheSheet) {
  // Writers that leave out DBCELL: the block ends at WINDOW2 and MERGEDCELLS, which the
  // sheet keeps; cells before any ROW record start a block of their own.
  StreamBuilder s;
  globals(s, 1);
  s.bof(0x0010).record(0x0203, number(2, 3, 7.0));
  // One merged area over rows 0 to 1 and columns 0 to 1, which cell (0, 0) then reports as two
  // merged rows.
  s.record(0x023E, Bytes(18, 0)).record(0x00E5, cat({le16(1), le16(0), le16(1), le16(0), le16(1)}));
  s.eof();
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, s.bytes));
  auto* sheet = book.GetWorksheet(0);
  ASSERT_NE(nullptr, sheet);
  EXPECT_EQ(7.0, sheet->Cell(2, 3)->GetDouble());
  EXPECT_EQ(2, sheet->Cell(0, 0)->GetMergedRows());
}

TEST(StreamReader, EmbeddedChartInsideASheetIsSkipped) {
  StreamBuilder s;
  globals(s, 2);
  s.bof(0x0010).record(0x0203, number(0, 0, 1.0));
  s.bof(0x0020).record(0x1033, {}).eof();  // the chart's own EOF must not end the sheet
  // This cell follows the chart, so it is lost if the reader takes the chart's EOF for the
  // sheet's.
  s.record(0x0203, number(3, 0, 2.0)).eof();
  s.bof(0x0010).record(0x0203, number(0, 0, 3.0)).eof();
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, s.bytes));
  ASSERT_EQ(2, book.GetTotalWorkSheets());
  EXPECT_EQ(2.0, book.GetWorksheet(0)->Cell(3, 0)->GetDouble());
  EXPECT_EQ(3.0, book.GetWorksheet(1)->Cell(0, 0)->GetDouble());
}

TEST(StreamReader, FormulaKeepsItsSharedFormulaAndCachedString) {
  // The last two bytes of the 8-byte result are 0xFF, which marks it as not a number, and a first
  // byte of 0 says that the text follows in a STRING record.
  Bytes formula = cat({le16(0), le16(0), le16(15), Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, le16(8),
                       le32(0), Bytes{0x01, 0, 0, 0, 0}});
  Bytes shared = cat({le16(0), le16(3), Bytes{0, 0}, le16(0), Bytes{0x1E, 0x05, 0x00}});
  Bytes string = cat({le16(3), Bytes{1}, le16(0x3B1), le16('b'), le16('c')});
  StreamBuilder s;
  s.record(0x0006, formula).record(0x04BC, shared).record(0x0207, string).eof();
  records::Formula f;
  // Reading one formula consumes the shared formula and the string behind it, and leaves the
  // 4-byte EOF record for the caller.
  EXPECT_EQ(s.bytes.size() - 4, f.Read(s.bytes.data(), s.bytes.size()));
  EXPECT_EQ(0x04BC, f.attachedKind);
  EXPECT_EQ(3, f.shrfmla1.lastRow);
  EXPECT_EQ((std::vector<std::uint8_t>{0x1E, 0x05, 0x00}), f.shrfmla1.tokens);
  ASSERT_TRUE(f.string.present);
  EXPECT_EQ(u"\u03B1bc", f.string.text);

  // The cell keeps both and writes all three records back.
  BasicExcelCell cell;
  cell.SetFormula(f);
  EXPECT_STREQ(L"\u03B1bc", cell.GetWString());
  // A cached text must not convert to a number; the dump in the corpus test relies on the same
  // answer to tell the two kinds of formula apart.
  int notNumeric = 0;
  EXPECT_FALSE(cell.Get(notNumeric));
  BasicExcel book;
  book.New(1);
  book.GetWorksheet(0)->Cell(0, 0)->SetFormula(f);
  Bytes stream = stream_of(book);
  std::vector<std::uint16_t> order;
  for (auto& r : walk(stream))
    if (r.type == 0x0006 || r.type == 0x04BC || r.type == 0x0207) order.push_back(r.type);
  // The order counts as much as the presence: the records that belong to a formula must follow it
  // as they did when read, the shared formula before the string.
  EXPECT_EQ((std::vector<std::uint16_t>{0x0006, 0x04BC, 0x0207}), order);
}

TEST(StreamReader, TruncatedAndOversizedCountsFailTheLoad) {
  StreamBuilder good;
  globals(good, 1);
  good.bof(0x0010).record(0x0203, number(0, 0, 1.0)).eof();
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, good.bytes));
  // Ten bytes from the start, a last record that lacks one byte, and a stream whose final 4-byte
  // EOF is missing altogether. The book holds a sheet from the good load at first, so the zero
  // count also shows that a failed load drops earlier content.
  for (std::size_t cut : {std::size_t{10}, good.bytes.size() - 1, good.bytes.size() - 4}) {
    Bytes b(good.bytes.begin(), good.bytes.begin() + cut);
    EXPECT_FALSE(load_stream(book, b)) << cut;
    EXPECT_EQ(0, book.GetTotalWorkSheets());
  }
  StreamBuilder mul;
  globals(mul, 1);
  // This MULRK claims columns 0 to 200, so 201 cells of 6 bytes or 1206 bytes, but carries a
  // single one. The count derived from the columns has to be checked against the record's length.
  mul.bof(0x0010).record(0x00BD, cat({le16(0), le16(0), le16(0), le32(0), le16(200)})).eof();
  EXPECT_FALSE(load_stream(book, mul.bytes));
}

}  // namespace
