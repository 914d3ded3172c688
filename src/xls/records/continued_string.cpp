// Reading and laying out strings that cross CONTINUE records.
#include "xls/records/continued_string.h"

namespace YExcel {

// The cursor only moves forward, which works because pos_ never goes back. An offset equal to pos_
// is returned, not skipped: that is how Chars sees that a new piece starts here. Without any
// offsets the end of the data is the limit.
std::size_t ContinuedReader::NextContinue() const {
  if (continues_ == nullptr) return size_;
  while (nextIndex_ < continues_->size() && (*continues_)[nextIndex_] < pos_) ++nextIndex_;
  return nextIndex_ < continues_->size() ? (*continues_)[nextIndex_] : size_;
}

std::uint8_t ContinuedReader::u8() {
  if (size_ - pos_ < 1) throw FormatError("string past the end of its record");
  return data_[pos_++];
}
std::uint16_t ContinuedReader::u16() {
  if (size_ - pos_ < 2) throw FormatError("string past the end of its record");
  pos_ += 2;
  return get16(data_ + pos_ - 2);
}
std::uint32_t ContinuedReader::u32() {
  if (size_ - pos_ < 4) throw FormatError("string past the end of its record");
  pos_ += 4;
  return get32(data_ + pos_ - 4);
}
void ContinuedReader::skip(std::size_t count) {
  if (size_ - pos_ < count) throw FormatError("string past the end of its record");
  pos_ += count;
}

void ContinuedReader::Chars(std::uint32_t count, bool wide, std::string& narrow,
                            std::u16string& units, bool& isWide) {
  narrow.clear();
  units.clear();
  isWide = wide;
  std::uint32_t left = count;
  while (left > 0) {
    std::size_t limit = NextContinue();
    // The test against size_ tells a piece boundary from the end of the data. At the end, room
    // comes out as 0 below and throws, so the loop cannot spin.
    if (limit == pos_ && limit < size_) {
      // A new piece: its flags byte sets the width of what follows.
      wide = (data_[pos_++] & 1) != 0;
      continue;
    }
    const std::size_t width = wide ? 2 : 1;
    std::size_t room = (limit - pos_) / width;
    if (room == 0) throw FormatError("string characters past the end of their record");
    std::size_t take = room < left ? room : left;
    const std::uint8_t* p = data_ + pos_;
    // The first 16-bit piece after 8-bit ones: the text so far moves to units. The cast through
    // unsigned char keeps 0xE9 as U+00E9 where char is signed.
    if (wide && !isWide) {
      units.assign(narrow.begin(), narrow.end());
      for (char16_t& c : units) c = static_cast<unsigned char>(c);
      narrow.clear();
      isWide = true;
    }
    if (isWide) {
      for (std::size_t i = 0; i < take; ++i)
        units.push_back(wide ? static_cast<char16_t>(get16(p + 2 * i)) : p[i]);
    } else {
      narrow.append(reinterpret_cast<const char*>(p), take);
    }
    pos_ += take * width;
    left -= static_cast<std::uint32_t>(take);
  }
}

std::uint32_t LayoutSplitString(std::uint32_t pos, std::uint32_t& limit, std::uint32_t count,
                                std::uint32_t width, std::vector<std::uint32_t>& offsets) {
  // Computed in 64 bits so that a large count cannot wrap and seem to fit.
  const std::uint64_t need = 3 + static_cast<std::uint64_t>(count) * width;
  if (pos + need <= limit) return static_cast<std::uint32_t>(pos + need);
  if (limit - pos < 12) {
    // Too little room for a useful first piece: the next record begins with this string.
    offsets.push_back(pos);
    limit = pos + kMaxRecordData;
    if (pos + need <= limit) return static_cast<std::uint32_t>(pos + need);
  }
  // For 10000 8-bit characters at pos 0 with limit 8224, the first piece takes 8221 and ends at
  // 8224. The other 1779 follow a flags byte, so the string ends at 8224 + 1 + 1779 = 10004.
  std::uint32_t chars = (limit - pos - 3) / width;
  std::uint32_t end = pos + 3 + chars * width;
  std::uint32_t left = count - chars;
  const std::uint32_t perPiece = (kMaxRecordData - 1) / width;  // 8223 or 4111
  while (left > 0) {
    offsets.push_back(end);
    std::uint32_t take = left < perPiece ? left : perPiece;
    limit = end + kMaxRecordData;
    end += 1 + take * width;
    left -= take;
  }
  return end;
}

std::uint32_t EncodeSplitString(std::uint8_t* out, std::uint32_t pos, const char* narrow,
                                const char16_t* units, std::uint32_t count,
                                const std::vector<std::uint32_t>& offsets, std::size_t& next) {
  const bool wide = units != nullptr;
  const std::uint8_t flags = wide ? 1 : 0;
  put16(out + pos, static_cast<std::uint16_t>(count));
  out[pos + 2] = flags;
  // Stepping over the header first lets the next loop drop an offset equal to the string's start;
  // that record opens with the count, not an extra flags byte.
  pos += 3;
  while (next < offsets.size() && offsets[next] < pos) ++next;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Checked only before a character, so an offset at the very end of this string is left for the
    // string that follows.
    if (next < offsets.size() && offsets[next] == pos) {
      out[pos++] = flags;
      ++next;
    }
    if (wide) {
      put16(out + pos, units[i]);
      pos += 2;
    } else {
      out[pos++] = static_cast<std::uint8_t>(narrow[i]);
    }
  }
  return pos;
}

}  // namespace YExcel
