// Field layouts of ROW, DBCELL and the cell records.
#include "xls/records/record.h"

#include "xls/records/cell_layouts.h"
#include "xls/records/continued_string.h"

namespace YExcel::records {

// The data is 16 bytes: six 16-bit fields, then the 32-bit options. Each read starts where the
// last one ended, so the calls must keep this order. Shorter data throws FormatError; bytes after
// the sixteenth are ignored.
void Row::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  rowIndex = in.u16();
  firstCell = in.u16();
  lastCellPlus1 = in.u16();
  height = in.u16();
  reserved1 = in.u16();
  reserved2 = in.u16();
  options = in.u32();
}

void Row::Encode(ByteWriter& out) {
  // The braced list compiles only while all six fields have the same type; a field of another
  // width needs its own call.
  for (std::uint16_t v : {rowIndex, firstCell, lastCellPlus1, height, reserved1, reserved2})
    out.u16(v);
  out.u32(options);
}

void DBCell::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  firstRowOffset = in.u32();
  // The number of offsets is not stored but follows from the size: 12 bytes of data give (12 - 4)
  // / 2 = 4 offsets. An odd last byte is dropped.
  offsets.assign(in.remaining() / 2, 0);
  for (auto& o : offsets) o = in.u16();
}

void DBCell::Encode(ByteWriter& out) {
  // One check covers the whole room, so the loop can use plain put16. If the room is too small,
  // nothing is written and the writer stays overflowed.
  std::uint8_t* p = out.take(4 + 2 * offsets.size());
  if (p == nullptr) return;
  put32(p, firstRowOffset);
  for (std::size_t i = 0; i < offsets.size(); ++i) put16(p + 4 + 2 * i, offsets[i]);
}

namespace {

// A fixed-size cell record's fields from or into its data, through its layout.
template <class R>
void DecodeFixed(const RecordData& d, R& r) {
  using L = typename layout::Of<R>::type;
  ByteReader in(d.data, d.size);
  // bytes() checks the length for the whole layout, since L::Get does no checking: RK data of 9
  // bytes throws here instead of being read past its end.
  L::Get(in.bytes(L::kData), r);
}

template <class R>
void EncodeFixed(ByteWriter& out, const R& r) {
  using L = typename layout::Of<R>::type;
  if (std::uint8_t* data = out.take(L::kData)) L::Put(data, r);
}

}  // namespace

void Blank::Decode(const RecordData& d) { DecodeFixed(d, *this); }
void Blank::Encode(ByteWriter& out) { EncodeFixed(out, *this); }
void BoolErr::Decode(const RecordData& d) { DecodeFixed(d, *this); }
void BoolErr::Encode(ByteWriter& out) { EncodeFixed(out, *this); }
void LabelSST::Decode(const RecordData& d) { DecodeFixed(d, *this); }
void LabelSST::Encode(ByteWriter& out) { EncodeFixed(out, *this); }
void Number::Decode(const RecordData& d) { DecodeFixed(d, *this); }
void Number::Encode(ByteWriter& out) { EncodeFixed(out, *this); }
void RK::Decode(const RecordData& d) { DecodeFixed(d, *this); }
void RK::Encode(ByteWriter& out) { EncodeFixed(out, *this); }

// Row, column, XF index, then the text as a long string whose characters may run on into
// CONTINUE records.
void Label::Decode(const RecordData& d) {
  ContinuedReader in(d);
  rowIndex = in.u16();
  colIndex = in.u16();
  xfIndex = in.u16();
  const std::uint16_t count = in.u16();
  const std::uint8_t flags = in.u8();
  // These two optional fields stand before the characters, so they must be read to reach the text,
  // although their values are not used.
  const std::uint16_t runs = (flags & 8) ? in.u16() : 0;
  const std::uint32_t phonetic = (flags & 4) ? in.u32() : 0;
  narrow.clear();
  units.clear();
  in.Chars(count, (flags & 1) != 0, narrow, units, wide);
  (void)runs;
  (void)phonetic;
}

// These constructors take their sizes from the same kData that EncodeFixed asks the writer for, so
// the two cannot drift apart.
Blank::Blank() : CellRecord(code::BLANK, layout::Blank::kData) {}
BoolErr::BoolErr() : CellRecord(code::BOOLERR, layout::BoolErr::kData) {}
LabelSST::LabelSST() : CellRecord(code::LABELSST, layout::LabelSST::kData) {}
Number::Number() : CellRecord(code::NUMBER, layout::Number::kData) {}
RK::RK() : CellRecord(code::RK, layout::RK::kData) {}

namespace {

// The column count of a MULBLANK or MULRK, bounded by what the record holds.
std::size_t MultipleCount(std::uint16_t first, std::uint16_t last, std::size_t room,
                          std::size_t entrySize) {
  if (last < first) throw FormatError("multiple-cell record ends before it begins");
  // Columns 2 to 5 give 4, which needs 24 bytes of MULRK entries. The sum is done in size_t, so
  // columns 0 to 65535 give 65536 rather than wrapping to 0.
  std::size_t count = static_cast<std::size_t>(last - first) + 1;
  if (count * entrySize > room) throw FormatError("multiple-cell record shorter than its columns");
  return count;
}

}  // namespace

void MulBlank::Decode(const RecordData& d) {
  // The smallest record that holds row, first and last column; without this check, size - 2 could
  // wrap around.
  if (d.size < 6) throw FormatError("MULBLANK record too short");
  // The last column sits in the final two bytes, so the reader stops before them and they cannot
  // be taken for an XF index. With 12 bytes, 6 remain after row and first column: enough for 3
  // columns.
  ByteReader in(d.data, d.size - 2);
  rowIndex = in.u16();
  firstColumn = in.u16();
  lastColumn = get16(d.data + d.size - 2);
  xfIndices.assign(MultipleCount(firstColumn, lastColumn, in.remaining(), 2), 0);
  for (auto& xf : xfIndices) xf = in.u16();
}

// Columns and XF indices are written as they stand. They must agree, with lastColumn equal to
// firstColumn + count - 1, because Decode takes its count from the columns.
void MulBlank::Encode(ByteWriter& out) {
  out.u16(rowIndex);
  out.u16(firstColumn);
  for (std::uint16_t xf : xfIndices) out.u16(xf);
  out.u16(lastColumn);
}

void MulRK::Decode(const RecordData& d) {
  if (d.size < 6) throw FormatError("MULRK record too short");
  ByteReader in(d.data, d.size - 2);
  rowIndex = in.u16();
  firstColumn = in.u16();
  lastColumn = get16(d.data + d.size - 2);
  entries.assign(MultipleCount(firstColumn, lastColumn, in.remaining(), 6), XFRK{0, 0});
  for (auto& e : entries) {
    e.xfIndex = in.u16();
    e.value = in.u32();
  }
}

// The whole room at once: a MULRK holds a row's run of numbers, and saving writes millions.
void MulRK::Encode(ByteWriter& out) {
  std::uint8_t* p = out.take(6 + 6 * entries.size());
  if (p == nullptr) return;
  put16(p, rowIndex);
  put16(p + 2, firstColumn);
  p += 4;
  for (const XFRK& e : entries) {
    put16(p, e.xfIndex);
    put32(p + 2, e.value);
    p += 6;
  }
  put16(p, lastColumn);
}


Row::Row() : Record(code::ROW) {
  dataSize_ = 16;
  recordSize_ = 20;
}
DBCell::DBCell() : Record(code::DBCELL) {
  dataSize_ = 4;
  recordSize_ = 8;
}
// Follows the current number of offsets, so it must be called again after the vector changes;
// otherwise the room given to Encode no longer fits.
std::uint32_t DBCell::DataSize() {
  return dataSize_ = 4 + 2 * static_cast<std::uint32_t>(offsets.size());
}
CellRecord::CellRecord(std::uint16_t type, std::uint32_t size) : Record(type) {
  dataSize_ = size;
  recordSize_ = size + 4;
}
MulBlank::MulBlank() : Record(code::MULBLANK) {
  dataSize_ = 6;
  recordSize_ = 10;
}
std::uint32_t MulBlank::DataSize() {
  return dataSize_ = 6 + 2 * static_cast<std::uint32_t>(xfIndices.size());
}
MulRK::MulRK() : Record(code::MULRK) {
  dataSize_ = 6;
  recordSize_ = 10;
}
std::uint32_t MulRK::DataSize() {
  return dataSize_ = 6 + 6 * static_cast<std::uint32_t>(entries.size());
}

}  // namespace YExcel::records
