// FORMULA with its attached and STRING records.
#include "xls/records/record.h"

#include <cstring>

#include "xls/records/continued_string.h"
#include "xls/records/xls_string.h"

namespace YExcel::records {
namespace {

// Keeps everything after the fixed fields as raw bytes, including any length field in front of the
// tokens, so Encode can put it back unchanged.
void Rest(ByteReader& in, std::vector<std::uint8_t>& tokens) {
  const std::uint8_t* p = in.bytes(in.remaining());
  // bytes() has already moved the reader to the end, so remaining() is now 0 and the length comes
  // from p: with 25 bytes of data and p at 20, 5 bytes are kept.
  tokens.assign(p, p + (in.size() - (p - in.data())));
}

}  // namespace

void Array::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  firstRow = in.u16();
  lastRow = in.u16();
  firstColumn = in.u8();
  lastColumn = in.u8();
  options = in.u16();
  reserved = in.u32();
  Rest(in, tokens);
}

void Array::Encode(ByteWriter& out) {
  out.u16(firstRow);
  out.u16(lastRow);
  out.u8(firstColumn);
  out.u8(lastColumn);
  out.u16(options);
  out.u32(reserved);
  out.bytes(tokens.data(), tokens.size());
}

void ShrFmla::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  firstRow = in.u16();
  lastRow = in.u16();
  firstColumn = in.u8();
  lastColumn = in.u8();
  reserved = in.u16();
  Rest(in, tokens);
}

void ShrFmla::Encode(ByteWriter& out) {
  out.u16(firstRow);
  out.u16(lastRow);
  out.u8(firstColumn);
  out.u8(lastColumn);
  out.u16(reserved);
  out.bytes(tokens.data(), tokens.size());
}

void Table::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  firstRow = in.u16();
  lastRow = in.u16();
  firstColumn = in.u8();
  lastColumn = in.u8();
  options = in.u16();
  inputRow1 = in.u16();
  inputColumn1 = in.u16();
  inputRow2 = in.u16();
  inputColumn2 = in.u16();
}

void Table::Encode(ByteWriter& out) {
  out.u16(firstRow);
  out.u16(lastRow);
  out.u8(firstColumn);
  out.u8(lastColumn);
  // Five 16-bit fields after the 6-byte range make 16 bytes. There are no tokens, so the size set
  // in the constructor holds.
  for (std::uint16_t v : {options, inputRow1, inputColumn1, inputRow2, inputColumn2}) out.u16(v);
}

void String::Decode(const RecordData& d) {
  ContinuedReader in(d);
  std::uint16_t count = in.u16();
  std::uint8_t f = in.u8();
  std::string narrow;
  bool wide;
  in.Chars(count, (f & 1) != 0, narrow, text, wide);
  // Chars fills either narrow or text. For 8-bit input text is still empty here, and it is widened
  // so that the rest of the class deals with UTF-16 alone.
  if (!wide) text = WidenLatin1(narrow);
  flags = wide ? 1 : 0;
  present = true;
}

// Also works out where the CONTINUE pieces start. Encode relies on both dataSize_ and offsets_, so
// this must run after a change to text and before Encode.
std::uint32_t String::DataSize() {
  offsets_.clear();
  std::uint32_t count = static_cast<std::uint32_t>(std::min(text.size(), kMaxLongString));
  std::uint32_t limit = kMaxRecordData;
  return dataSize_ = LayoutSplitString(0, limit, count, FitsLatin1(text) ? 1 : 2, offsets_);
}

void String::Encode(ByteWriter& out) {
  std::uint8_t* data = out.take(dataSize_);
  if (data == nullptr) return;
  std::uint32_t count = static_cast<std::uint32_t>(std::min(text.size(), kMaxLongString));
  std::size_t next = 0;
  // The width must be chosen by the same test as in DataSize; with another width the characters
  // would not match the room or the offsets.
  if (FitsLatin1(text)) {
    std::string narrow = NarrowLatin1(text);
    EncodeSplitString(data, 0, narrow.data(), nullptr, count, offsets_, next);
  } else {
    EncodeSplitString(data, 0, nullptr, text.data(), count, offsets_, next);
  }
}

void Formula::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  rowIndex = in.u16();
  colIndex = in.u16();
  xfIndex = in.u16();
  // The eight bytes are copied without interpretation, because a FORMULA result is either a double
  // or a coded string, boolean or error value.
  std::memcpy(result, in.bytes(8), 8);
  options = in.u16();
  reserved = in.u32();
  Rest(in, tokens);
}

void Formula::Encode(ByteWriter& out) {
  out.u16(rowIndex);
  out.u16(colIndex);
  out.u16(xfIndex);
  out.bytes(result, 8);
  out.u16(options);
  // Zero is written whatever Decode stored in reserved.
  out.u32(0);
  out.bytes(tokens.data(), tokens.size());
}

Record* Formula::Attached() {
  switch (attachedKind) {
    case code::ARRAY: return &array;
    case code::SHRFMLA: return &shrfmla;
    case code::SHRFMLA1: return &shrfmla1;
    case code::TABLE: return &table;
    default: return nullptr;
  }
}

// Reads up to three records as one unit: the formula, an optional attached record and an optional
// STRING, in that order. The count returned covers them all, so the caller continues after the
// last.
std::uint32_t Formula::Read(const std::uint8_t* stream, std::size_t available) {
  std::size_t pos = Record::Read(stream, available);
  attachedKind = kNoAttachment;
  // Clears the text and the present flag of an earlier Read. Otherwise a formula without a STRING
  // record would keep the old one and write it out again.
  string = String();
  if (available - pos >= 4) {
    std::uint16_t next = get16(stream + pos);
    if (next == code::ARRAY || next == code::SHRFMLA || next == code::SHRFMLA1 ||
        next == code::TABLE) {
      // Must be set before the call to Attached(), which picks the member to read into by this
      // value.
      attachedKind = next;
      pos += Attached()->Read(stream + pos, available - pos);
    }
  }
  if (available - pos >= 4 && get16(stream + pos) == code::STRING)
    pos += string.Read(stream + pos, available - pos);
  return static_cast<std::uint32_t>(pos);
}

// Must count the same parts as Write, since this total is the room that Write fills.
std::uint32_t Formula::RecordSize() {
  std::uint32_t size = Record::RecordSize();
  if (Record* a = Attached()) size += a->RecordSize();
  if (string.present) size += string.RecordSize();
  return size;
}

std::uint32_t Formula::Write(std::uint8_t* out) {
  std::uint32_t pos = Record::Write(out);
  // A zero from any part makes the whole result zero, so a caller never gets the length of a
  // half-written group. Bytes already written stay in `out`.
  if (pos == 0) return 0;
  if (Record* a = Attached()) {
    const std::uint32_t n = a->Write(out + pos);
    if (n == 0) return 0;
    pos += n;
  }
  if (string.present) {
    const std::uint32_t n = string.Write(out + pos);
    if (n == 0) return 0;
    pos += n;
  }
  return pos;
}


Array::Array() : Record(code::ARRAY) {
  dataSize_ = 12;
  recordSize_ = 16;
}
std::uint32_t Array::DataSize() {
  return dataSize_ = 12 + static_cast<std::uint32_t>(tokens.size());
}
ShrFmla::ShrFmla(std::uint16_t type) : Record(type) {
  dataSize_ = 8;
  recordSize_ = 12;
}
std::uint32_t ShrFmla::DataSize() {
  return dataSize_ = 8 + static_cast<std::uint32_t>(tokens.size());
}
Table::Table() : Record(code::TABLE) {
  dataSize_ = 16;
  recordSize_ = 20;
}
// An empty string still has its 16-bit count and flags byte, hence 3.
String::String() : Record(code::STRING) {
  dataSize_ = 3;
  recordSize_ = 7;
}
// The fixed part: 6 bytes of cell position and XF index, 8 of result, 2 of options and 4 reserved.
Formula::Formula() : Record(code::FORMULA) {
  dataSize_ = 20;
  recordSize_ = 24;
}
std::uint32_t Formula::DataSize() {
  return dataSize_ = 20 + static_cast<std::uint32_t>(tokens.size());
}

}  // namespace YExcel::records
