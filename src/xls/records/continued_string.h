// Strings whose characters run on into CONTINUE records (the SST and STRING records): each
// piece after the first begins with a flags byte that gives the width of its characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xls/records/record.h"

namespace YExcel {

// Reads a record's joined data, knowing where its CONTINUE records begin.
class ContinuedReader {
public:
  explicit ContinuedReader(const RecordData& d)
      : data_(d.data), size_(d.size), continues_(d.continues) {}

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  void skip(std::size_t count);
  std::size_t remaining() const { return size_ - pos_; }

  // Reads `count` characters that begin with width `wide`. The text stays 8-bit only if every
  // piece is 8-bit; otherwise it is kept as UTF-16 and 8-bit pieces widen as Latin-1.
  void Chars(std::uint32_t count, bool wide, std::string& narrow, std::u16string& units,
             bool& isWide);

private:
  std::size_t NextContinue() const;  // first continue offset >= pos_, or size_

  const std::uint8_t* data_;
  std::size_t size_;
  const std::vector<std::uint32_t>* continues_;
  std::size_t pos_ = 0;
  mutable std::size_t nextIndex_ = 0;
};

// Places one string of `count` characters of `width` bytes, starting at `pos` of the joined data
// whose current record ends at `limit`, splitting it as the SST does; records the offsets where
// continuation pieces start and returns the end of the string. `limit` is updated.
std::uint32_t LayoutSplitString(std::uint32_t pos, std::uint32_t& limit, std::uint32_t count,
                                std::uint32_t width, std::vector<std::uint32_t>& offsets);

// Writes count/flags/characters at `out` (joined data position `pos`), inserting the flags byte
// at every offset in [offsets[next], ...) that falls inside the characters. Returns the end.
std::uint32_t EncodeSplitString(std::uint8_t* out, std::uint32_t pos, const char* narrow,
                                const char16_t* units, std::uint32_t count,
                                const std::vector<std::uint32_t>& offsets, std::size_t& next);

}  // namespace YExcel
