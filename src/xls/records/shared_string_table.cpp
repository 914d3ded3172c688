// Reading the SST across its CONTINUE records, and cutting it into records on writing.
#include "xls/records/record.h"

#include <algorithm>

#include "xls/records/continued_string.h"
#include "xls/records/xls_string.h"

namespace YExcel::records {

std::uint32_t SharedStringTable::Add(std::string_view text) {
  if (text.size() > kMaxLongString) text = text.substr(0, kMaxLongString);
  entries_.push_back({static_cast<std::uint32_t>(pool8_.size()),
                      static_cast<std::uint32_t>(text.size()), false});
  pool8_.insert(pool8_.end(), text.begin(), text.end());
  return static_cast<std::uint32_t>(entries_.size() - 1);
}

std::uint32_t SharedStringTable::Add(std::u16string_view text) {
  if (text.size() > kMaxLongString) text = text.substr(0, kMaxLongString);
  entries_.push_back({static_cast<std::uint32_t>(pool16_.size()),
                      static_cast<std::uint32_t>(text.size()), true});
  pool16_.insert(pool16_.end(), text.begin(), text.end());
  return static_cast<std::uint32_t>(entries_.size() - 1);
}

void SharedStringTable::Clear() {
  totalCount = uniqueCount = 0;
  std::vector<Entry>().swap(entries_);
  std::vector<char>().swap(pool8_);
  std::vector<char16_t>().swap(pool16_);
  std::vector<std::uint32_t>().swap(offsets_);
}

void SharedStringTable::Decode(const RecordData& d) {
  Clear();
  ContinuedReader in(d);
  totalCount = in.u32();
  uniqueCount = in.u32();
  // Every string takes at least 3 bytes, which bounds what a count field can ask for.
  entries_.reserve(std::min<std::size_t>(uniqueCount, in.remaining() / 3));
  std::string narrow;
  std::u16string units;
  for (std::uint32_t i = 0; i < uniqueCount && in.remaining() > 0; ++i) {
    std::uint16_t count = in.u16();
    std::uint8_t flags = in.u8();
    std::uint16_t runs = (flags & 8) ? in.u16() : 0;
    std::uint32_t phonetic = (flags & 4) ? in.u32() : 0;
    bool wide;
    in.Chars(count, (flags & 1) != 0, narrow, units, wide);
    in.skip(4u * runs);
    in.skip(phonetic);
    if (wide)
      Add(std::u16string_view(units));
    else
      Add(std::string_view(narrow));
  }
}

std::uint32_t SharedStringTable::DataSize() {
  offsets_.clear();
  std::uint32_t pos = 8, limit = kMaxRecordData;
  for (const Entry& e : entries_) {
    std::uint32_t count = std::min<std::uint32_t>(e.length, kMaxLongString);
    pos = LayoutSplitString(pos, limit, count, e.wide ? 2 : 1, offsets_);
  }
  return dataSize_ = pos;
}

void SharedStringTable::Encode(ByteWriter& out) {
  // The strings' layout was fixed by DataSize, which sized the room.
  std::uint8_t* data = out.take(dataSize_);
  if (data == nullptr) return;
  put32(data, totalCount);
  put32(data + 4, uniqueCount);
  std::uint32_t pos = 8;
  std::size_t next = 0;
  for (const Entry& e : entries_) {
    std::uint32_t count = std::min<std::uint32_t>(e.length, kMaxLongString);
    if (e.wide)
      pos = EncodeSplitString(data, pos, nullptr, pool16_.data() + e.offset, count, offsets_, next);
    else
      pos = EncodeSplitString(data, pos, pool8_.data() + e.offset, nullptr, count, offsets_, next);
  }
}


SharedStringTable::SharedStringTable() : Record(code::SST) {
  dataSize_ = 8;
  recordSize_ = 12;
}

}  // namespace YExcel::records
