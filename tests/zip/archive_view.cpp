// Reading the records back, bounds checked.
#include "archive_view.h"

namespace zip_test {

// Little-endian: the bytes 0x50 0x4B give 0x4B50. A read past the end returns 0 instead of
// failing, so callers check the range themselves or compare with a value that 0 cannot match. The
// unsigned casts keep bytes from 0x80 up from being sign-extended.
std::uint16_t get16(const std::string& b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
// Built from two halves that are checked separately, so a value cut off by the end of the data can
// keep its low half and read 0 above it. The cast comes before the shift so that a high bit does
// not land in the sign of an int.
std::uint32_t get32(const std::string& b, std::size_t at) {
  return get16(b, at) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}

std::uint64_t get64(const std::string& b, std::size_t at) {
  return get32(b, at) | static_cast<std::uint64_t>(get32(b, at + 4)) << 32;
}

namespace {

// Replaces the fields marked 0xFFFFFFFF with the values of the zip64 extra field (tag 1).
bool apply_zip64(CentralEntry& e) {
  // Noted before anything is replaced, as these three flags decide both the field's size and its
  // layout.
  const bool sizes = e.uncompressed == 0xFFFFFFFFu, packed = e.compressed == 0xFFFFFFFFu,
             offset = e.offset == 0xFFFFFFFFu;
  if (!sizes && !packed && !offset) return true;
  for (std::size_t at = 0; at + 4 <= e.extra.size();) {
    std::size_t size = get16(e.extra, at + 2);
    if (get16(e.extra, at) == 1) {
      // The field holds 8 bytes for each marked value and nothing for the others, so two marked
      // values need exactly 16. A field of another size is rejected.
      std::size_t need = 8 * (sizes + packed + offset), p = at + 4;
      if (size != need || p + size > e.extra.size()) return false;
      // The order is fixed: uncompressed size, compressed size, offset. `p` moves on just for
      // values that are present.
      if (sizes) e.uncompressed = get64(e.extra, p), p += 8;
      if (packed) e.compressed = get64(e.extra, p), p += 8;
      if (offset) e.offset = get64(e.extra, p);
      return true;
    }
    // Steps over a field of another kind: its 4-byte header and its data.
    at += 4 + size;
  }
  // A value was marked but no zip64 field supplies it.
  return false;
}

}  // namespace

ArchiveView parse_archive(const std::string& b, std::uint64_t base) {
  ArchiveView v;
  // The end record is 22 bytes when it has no comment, so its signature must sit exactly there.
  // The size test comes first, or the subtraction would wrap.
  if (b.size() < 22 || get32(b, b.size() - 22) != 0x06054b50) {
    v.error = "no end record in the last 22 bytes";
    return v;
  }
  std::size_t end = b.size() - 22;
  v.end_offset = end;
  std::uint64_t count = get16(b, end + 10);
  if (get16(b, end + 8) != count || get16(b, end + 4) != 0 || get16(b, end + 6) != 0 ||
      get16(b, end + 20) != 0) {
    v.error = "end record: disk fields, counts or comment wrong";
    return v;
  }
  v.directory_size = get32(b, end + 12);
  v.directory_offset = get32(b, end + 16);
  // The locator takes 20 bytes and the record before it 56, so `end` must be at least 76 for the
  // reads to stay inside.
  if (end >= 20 + 56 && get32(b, end - 20) == 0x07064b50) {
    // The locator names the zip64 end record, which must lie right before it.
    const std::uint64_t record = get64(b, end - 12) - base;
    // The position is compared first, so the later reads use a known place. A locator offset below
    // `base` wraps to a huge number and fails here too.
    if (record != end - 20 - 56 || get32(b, record) != 0x06064b50 || get64(b, record + 4) != 44 ||
        get32(b, end - 16) != 0 || get32(b, end - 4) != 1 || get64(b, record + 24) != get64(b, record + 32)) {
      v.error = "zip64 end record or locator wrong";
      return v;
    }
    v.zip64_end = true;
    if (count == 0xFFFF) count = get64(b, record + 32);
    if (v.directory_size == 0xFFFFFFFFu) v.directory_size = get64(b, record + 40);
    if (v.directory_offset == 0xFFFFFFFFu) v.directory_offset = get64(b, record + 48);
    // Markers have been replaced by now, so this catches 32-bit fields that held a real value but
    // differ from the zip64 ones.
    if (count != get64(b, record + 32) || v.directory_size != get64(b, record + 40) ||
        v.directory_offset != get64(b, record + 48)) {
      v.error = "zip64 end record disagrees with the end record";
      return v;
    }
    // From here on the directory has to end at the zip64 record instead of the final end record.
    end = record;
    v.end_offset = end;
  }
  // Testing against `base` first keeps the subtraction from wrapping. With base 0, offset 40 and
  // size 60 the end must be 100.
  if (v.directory_offset < base || v.directory_offset - base + v.directory_size != end) {
    v.error = "central directory does not end at the end record";
    return v;
  }
  std::size_t at = static_cast<std::size_t>(v.directory_offset - base);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 46 > end || get32(b, at) != 0x02014b50) {
      v.error = "central header " + std::to_string(i) + " missing";
      return v;
    }
    CentralEntry e;
    e.made_by = get16(b, at + 4);
    e.needed = get16(b, at + 6);
    e.flags = get16(b, at + 8);
    e.method = get16(b, at + 10);
    e.time = get16(b, at + 12);
    e.date = get16(b, at + 14);
    e.crc = get32(b, at + 16);
    e.compressed = get32(b, at + 20);
    e.uncompressed = get32(b, at + 24);
    std::size_t name_length = get16(b, at + 28), extra_length = get16(b, at + 30);
    if (get16(b, at + 32) != 0 || get16(b, at + 34) != 0 || get16(b, at + 36) != 0) {
      v.error = "central header " + std::to_string(i) + ": comment, disk or internal attributes";
      return v;
    }
    e.attributes = get32(b, at + 38);
    e.offset = get32(b, at + 42);
    // Checked before the name and extra field are copied, so they cannot reach into the end
    // records.
    if (at + 46 + name_length + extra_length > end) {
      v.error = "central header " + std::to_string(i) + " runs past the directory";
      return v;
    }
    e.name = b.substr(at + 46, name_length);
    e.extra = b.substr(at + 46 + name_length, extra_length);
    if (!apply_zip64(e)) {
      v.error = "central header " + std::to_string(i) + ": zip64 extra field wrong or missing";
      return v;
    }
    v.entries.push_back(e);
    at += 46 + name_length + extra_length;
  }
  // The count ran out before the directory did.
  if (at != end) v.error = "bytes left in the central directory";
  return v;
}

// Takes the entry's offset as a position in `b` with no base removed, so `b` has to start at the
// beginning of the archive's file. On failure `l` may be partly filled. Sizes marked for zip64
// stay 0xFFFFFFFF here.
bool parse_local(const std::string& b, const CentralEntry& e, LocalEntry& l) {
  std::size_t at = e.offset;
  if (at + 30 > b.size() || get32(b, at) != 0x04034b50) return false;
  l.needed = get16(b, at + 4);
  l.flags = get16(b, at + 6);
  l.method = get16(b, at + 8);
  l.time = get16(b, at + 10);
  l.date = get16(b, at + 12);
  l.crc = get32(b, at + 14);
  l.compressed = get32(b, at + 18);
  l.uncompressed = get32(b, at + 22);
  std::size_t name_length = get16(b, at + 26), extra_length = get16(b, at + 28);
  if (at + 30 + name_length + extra_length > b.size()) return false;
  l.name = b.substr(at + 30, name_length);
  l.extra = b.substr(at + 30 + name_length, extra_length);
  // For an encrypted entry this is where its 12 header bytes begin, ahead of the cipher text.
  l.data_offset = at + 30 + name_length + extra_length;
  return true;
}

}  // namespace zip_test
