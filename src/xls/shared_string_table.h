// The shared string table (SST): every text cell of the workbook refers to one of its strings.
// Strings are pooled (one buffer per width) so that a table of many short strings stays small.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xls/record.h"

namespace YExcel::records {

class SharedStringTable : public Record {
public:
  SharedStringTable() : Record(code::SST) {
    dataSize_ = 8;
    recordSize_ = 12;
  }

  std::uint32_t totalCount = 0;   // references from cells
  std::uint32_t uniqueCount = 0;  // strings in the table, as the count field says

  std::size_t StringCount() const { return entries_.size(); }
  bool IsWide(std::size_t i) const { return entries_[i].wide; }
  std::string_view Narrow(std::size_t i) const {
    return {pool8_.data() + entries_[i].offset, entries_[i].length};
  }
  std::u16string_view Units(std::size_t i) const {
    return {pool16_.data() + entries_[i].offset, entries_[i].length};
  }

  // Appends a string (an 8-bit one is written with flags 0, a UTF-16 one with flags 1) and
  // returns its index; texts beyond 32767 characters are cut when written.
  std::uint32_t Add(std::string_view text);
  std::uint32_t Add(std::u16string_view text);
  void Clear();

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
  const std::vector<std::uint32_t>* WriteOffsets() const override { return &offsets_; }

private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    bool wide;
  };
  std::vector<Entry> entries_;
  std::vector<char> pool8_;
  std::vector<char16_t> pool16_;
  std::vector<std::uint32_t> offsets_;  // CONTINUE positions of the written form
};

}  // namespace YExcel::records
