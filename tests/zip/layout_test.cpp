// The records' bytes against annotated fixtures, MS-DOS dates and times, the method rule and
// the executable test, each as a table.
#include <gtest/gtest.h>

#include <cstring>

#include "zip/entry_rules.h"
#include "zip/layout.h"

namespace {

using namespace tessel::zip;

// Two lowercase digits per byte with a space between bytes and none at the end, so the result can
// be compared directly with the fixture strings. The loop variable is unsigned because a negative
// char would give a negative index into digits: 0xAF becomes digits[10], digits[15], "af".
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The values are chosen so that a misplaced field shows in the bytes. The CRC and the offset have
// four different bytes each, which exposes a wrong byte order, the two sizes differ, and the three
// times differ in their last byte (7b, 7c, 7d).
EntryHeader sample_header() {
  EntryHeader h;
  h.flags = 0x0009;
  h.method = kMethodDeflated;
  h.dos_time = 0x6DAF;
  h.dos_date = 0x585D;
  h.crc = 0x11223344;
  h.compressed_size = 0x00000070;
  h.uncompressed_size = 0x00000064;
  h.external_attributes = 0x81800020;
  h.offset = 0x01020304;
  h.modified = 0x65E08B7B;
  h.accessed = 0x65E08B7C;
  h.created = 0x65E08B7D;
  return h;
}

// The extra field's lengths can be checked by hand. Locally its data is 13 bytes (0d), one flag
// byte and three 4-byte times, and with its 4-byte head that makes the 17 (11 00) given in the
// header. The central copy keeps the flag byte 07 but holds one time, so its lengths are 5 and 9.
TEST(Layout, RecordsMatchTheirFixtures) {
  const EntryHeader h = sample_header();
  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"local header, name, UT extra (mtime, atime, ctime)", local_record(h, "a.txt"),
       "50 4b 03 04 14 00 09 00 08 00 af 6d 5d 58 44 33 22 11 70 00 00 00 64 00 00 00 05 00 "
       "11 00 61 2e 74 78 74 55 54 0d 00 07 7b 8b e0 65 7c 8b e0 65 7d 8b e0 65"},
      {"data descriptor", data_descriptor(h),
       "50 4b 07 08 44 33 22 11 70 00 00 00 64 00 00 00"},
      {"central header, name, UT extra (mtime only)", central_record(h, "a.txt"),
       "50 4b 01 02 17 0b 14 00 09 00 08 00 af 6d 5d 58 44 33 22 11 70 00 00 00 64 00 00 00 "
       "05 00 09 00 00 00 00 00 00 00 20 00 80 81 04 03 02 01 61 2e 74 78 74 55 54 05 00 07 "
       "7b 8b e0 65"},
      {"end of central directory", end_record(3, 0x1234, 0x56789A),
       "50 4b 05 06 00 00 00 00 03 00 03 00 34 12 00 00 9a 78 56 00 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, hex(c.bytes)) << c.what;
  // Ties the constant to the length really produced, so changing the header's fields without
  // changing the constant fails here.
  EXPECT_EQ(kLocalHeaderSize, local_header(h, "a.txt").size());
}

// The date packs years since 1980, month and day as 7, 4 and 5 bits: 2024-02-29 is 44<<9 | 2<<5 |
// 29 = 0x585D. The time packs hours, minutes and half seconds: 13<<11 | 45<<5 | 15 = 0x6DAF.
// Out-of-range input is clamped as a whole, time included, so 1979-12-31 23:59:59 gives midnight
// of the first day.
TEST(Layout, DosDatesAndTimes) {
  struct Case {
    int y, mo, d, h, mi, s;
    std::uint16_t date, time;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
      {2024, 2, 29, 13, 45, 31, 0x585D, 0x6DAF},  // odd seconds round down
      {2107, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D},
      {1979, 12, 31, 23, 59, 59, 0x0021, 0x0000},  // before the format's first day
      {2108, 1, 1, 0, 0, 0, 0xFF9F, 0xBF7D},       // after its last
  };
  for (const Case& c : cases) {
    DosDateTime t = dos_date_time(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(c.date, t.date) << c.y << "-" << c.mo << "-" << c.d;
    EXPECT_EQ(c.time, t.time) << c.h << ":" << c.mi << ":" << c.s;
  }
  struct Utc {
    std::int64_t seconds;
    std::uint16_t date, time;
  } utc[] = {
      {1709214331, 0x585D, 0x6DAF},  // 2024-02-29 13:45:31
      {315532800, 0x0021, 0x0000},   // 1980-01-01 00:00:00
      {951782400, 0x285D, 0x0000},   // 2000-02-29 00:00:00
      {0, 0x0021, 0x0000},           // 1970 cannot be held
  };
  for (const Utc& c : utc) {
    DosDateTime t = dos_date_time_utc(c.seconds);
    EXPECT_EQ(c.date, t.date) << c.seconds;
    EXPECT_EQ(c.time, t.time) << c.seconds;
  }
}

// Only the last extension counts, in either case, and it must match whole: "a.zip.txt" and
// "a.zipx" are not stored. A dot in a folder's name does not count, nor does a bare "zip" without
// a dot.
TEST(EntryRules, MethodByNameExtension) {
  struct Case {
    const wchar_t* name;
    bool stored;
  } cases[] = {
      {L"a.zip", true},     {L"B.ZIP", true},      {L"x.tar.gz", true}, {L"p.TGZ", true},
      {L"q.Z", true},       {L"q.z", true},        {L"old.zoo", true},  {L"o.arc", true},
      {L"o.lzh", true},     {L"o.ARJ", true},      {L"notes.txt", false}, {L"README", false},
      {L"dot.", false},     {L"zip", false},       {L"a.zip.txt", false}, {L"a.zipx", false},
      {L"dir.zip/f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.stored, stored_by_name(c.name)) << c.name;
}

// A header of `size` bytes starting "MZ", whose offset at byte 60 is `at`, with `sig` there.
std::string image(std::size_t size, std::uint32_t at, const char* sig, std::size_t sig_len) {
  std::string b(size, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  // The offset fills bytes 60 to 63, so a shorter image has no room for it and is left without
  // one.
  if (size >= 64) std::memcpy(&b[60], &at, 4);  // little-endian on both targets
  // An offset past the end, such as 0x7FFFFFF0, stays in the header but nothing is written there.
  if (at + sig_len <= size) std::memcpy(&b[at], sig, sig_len);
  return b;
}

// The size limit is strict: with the header at 128, 128 + 52 = 180, so 180 bytes are refused and
// 181 accepted. Signature lengths are passed explicitly because "PE\0\0" contains zero bytes.
TEST(EntryRules, ExecutableTest) {
  struct Case {
    const char* what;
    std::string bytes;
    bool executable;
  } cases[] = {
      {"PE image", image(400, 128, "PE\0\0", 4), true},
      {"NE image", image(400, 128, "NE", 2), true},
      {"LE image", image(400, 128, "LE", 2), true},
      {"MZ at the header offset", image(400, 128, "MZ", 2), true},
      {"PE without its two zero bytes", image(400, 128, "PEx\0", 4), false},
      {"unknown signature", image(400, 128, "XX", 2), false},
      {"header offset + 52 reaches the end", image(180, 128, "PE\0\0", 4), false},
      {"header offset + 52 just before the end", image(181, 128, "PE\0\0", 4), true},
      {"header offset past the end", image(400, 0x7FFFFFF0, "", 0), false},
      {"40 bytes are too short", image(40, 0, "", 0), false},
      {"no MZ", std::string(400, 'x'), false},
  };
  for (const Case& c : cases) {
    const std::string& b = c.bytes;
    bool got = is_executable(b.size(), [&b](std::uint64_t at, void* out, std::size_t n) {
      // This must come before the subtraction below, which would wrap around for an offset past
      // the end. A read that crosses the end is cut short: 64 bytes asked at 150 of 181 return 31.
      if (at >= b.size()) return std::int64_t{0};
      std::size_t k = std::min<std::size_t>(n, b.size() - at);
      std::memcpy(out, b.data() + at, k);
      return static_cast<std::int64_t>(k);
    });
    EXPECT_EQ(c.executable, got) << c.what;
  }
}

}  // namespace
