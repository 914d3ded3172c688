// Field layouts of the worksheet records outside the cell table.
#include "xls/records/record.h"

#include <algorithm>

namespace YExcel::records {

// The number of DBCELL positions is not stored, so it is worked out from the row range, one for
// each 32 rows begun: rows 0 to 32 (firstRow 0, lastRowPlus1 33) give 32 / 32 + 1 = 2.
void Index::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  reserved1 = in.u32();
  firstRow = in.u32();
  lastRowPlus1 = in.u32();
  reserved2 = in.u32();
  // The subtraction is done in 64 bits because lastRowPlus1 may be smaller than firstRow in the
  // file; in 32 unsigned bits that would wrap to a huge count.
  std::int64_t wanted =
      (static_cast<std::int64_t>(lastRowPlus1) - firstRow - 1) / 32 + 1;
  std::int64_t room = static_cast<std::int64_t>(in.remaining() / 4);
  // The row range comes from the file, so the count is held to the positions the record has bytes
  // for; this also bounds the allocation below.
  wanted = std::clamp<std::int64_t>(wanted, 0, room);
  dbcellPositions.assign(static_cast<std::size_t>(wanted), 0);
  for (auto& p : dbcellPositions) p = in.u32();
}

void Index::Encode(ByteWriter& out) {
  out.u32(reserved1);
  out.u32(firstRow);
  out.u32(lastRowPlus1);
  out.u32(reserved2);
  for (std::uint32_t p : dbcellPositions) out.u32(p);
}

void ColInfo::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  firstColumn = in.u16();
  lastColumn = in.u16();
  columnWidth = in.u16();
  xfIndex = in.u16();
  options = in.u16();
  // Some writers end the record after the options.
  reserved = in.remaining() >= 2 ? in.u16() : 0;
}

// Writes six 16-bit fields, 12 bytes, even when the record read was a short one without the last
// field; the constructor's sizes count on this.
void ColInfo::Encode(ByteWriter& out) {
  for (std::uint16_t v : {firstColumn, lastColumn, columnWidth, xfIndex, options, reserved})
    out.u16(v);
}

// Takes one record per call and appends it, so a sheet's column records collect here in stream
// order as the reader meets them.
std::uint32_t ColInfos::Read(const std::uint8_t* stream, std::size_t available) {
  colinfo.emplace_back();
  return colinfo.back().Read(stream, available);
}

std::uint32_t ColInfos::Write(std::uint8_t* out) {
  std::uint32_t pos = 0;
  for (ColInfo& c : colinfo) {
    const std::uint32_t n = c.Write(out + pos);
    // A column record that writes nothing makes the whole group report 0, although earlier ones
    // may already be in the buffer.
    if (n == 0) return 0;
    pos += n;
  }
  return pos;
}

// The sum of the data parts alone; RecordSize adds up the same records with their headers, and
// that is the figure to use for room in the stream.
std::uint32_t ColInfos::DataSize() {
  std::uint32_t size = 0;
  for (ColInfo& c : colinfo) size += c.DataSize();
  return dataSize_ = size;
}

std::uint32_t ColInfos::RecordSize() {
  std::uint32_t size = 0;
  for (ColInfo& c : colinfo) size += c.RecordSize();
  return recordSize_ = size;
}

void Dimensions::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  firstUsedRow = in.u32();
  lastUsedRowPlus1 = in.u32();
  firstUsedColumn = in.u16();
  lastUsedColumnPlus1 = in.u16();
  reserved = in.u16();
}

void Dimensions::Encode(ByteWriter& out) {
  out.u32(firstUsedRow);
  out.u32(lastUsedRowPlus1);
  out.u16(firstUsedColumn);
  out.u16(lastUsedColumnPlus1);
  out.u16(reserved);
}

void Window2::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  options = in.u16();
  firstVisibleRow = in.u16();
  firstVisibleColumn = in.u16();
  gridLineColour = in.u16();
  reserved1 = in.u16();
  // The zoom fields are absent from the short form that chart sheets and some writers use.
  if (in.remaining() >= 8) {
    pageBreakZoom = in.u16();
    normalZoom = in.u16();
    reserved2 = in.u32();
  }
}

// The long form is written whatever form was read: seven 16-bit fields and one of 32 bits, 18
// bytes, as the constructor states. After a short record the zoom fields go out with the values
// they already had.
void Window2::Encode(ByteWriter& out) {
  for (std::uint16_t v : {options, firstVisibleRow, firstVisibleColumn, gridLineColour,
                          reserved1, pageBreakZoom, normalZoom})
    out.u16(v);
  out.u32(reserved2);
}

// An area takes 8 bytes, both rows before both columns; Write must keep the same order.
void MergedCell::Read(const std::uint8_t* data) {
  firstRow = get16(data);
  lastRow = get16(data + 2);
  firstColumn = get16(data + 4);
  lastColumn = get16(data + 6);
}

void MergedCell::Write(std::uint8_t* data) const {
  put16(data, firstRow);
  put16(data + 2, lastRow);
  put16(data + 4, firstColumn);
  put16(data + 6, lastColumn);
}

namespace {

// Reads one record's areas onto the end of the caller's vector. It holds only a reference, so the
// vector must outlive it, and areas of earlier records stay in place.
class MergedCellsRecord : public Record {
public:
  explicit MergedCellsRecord(std::vector<MergedCell>& areas)
      : Record(code::MERGEDCELLS), areas_(areas) {}

protected:
  void Decode(const RecordData& d) override {
    ByteReader in(d.data, d.size);
    std::uint16_t count = in.u16();
    const std::uint8_t* p = in.bytes(8u * count);
    for (std::uint16_t i = 0; i < count; ++i) {
      areas_.emplace_back();
      areas_.back().Read(p + 8u * i);
    }
  }

private:
  std::vector<MergedCell>& areas_;
};

}  // namespace

std::uint32_t ReadMergedCells(const std::uint8_t* stream, std::size_t available,
                              std::vector<MergedCell>& areas) {
  std::size_t pos = 0;
  // Consecutive records are taken as one list, since a long list is split over several. The result
  // is 0 when the first record is of another type.
  while (available - pos >= 4 && get16(stream + pos) == code::MERGEDCELLS) {
    MergedCellsRecord record(areas);
    pos += record.Read(stream + pos, available - pos);
  }
  return static_cast<std::uint32_t>(pos);
}

std::uint32_t MergedCellsSize(std::size_t areas) {
  // Rounds up, so one area more than a full record starts a second one, and no areas give no
  // record and 0 bytes. The 6 bytes per record are the 4-byte header and the 16-bit count.
  std::size_t records = (areas + kMaxMergedPerRecord - 1) / kMaxMergedPerRecord;
  return static_cast<std::uint32_t>(records * 6 + areas * 8);
}

// The bytes written must equal MergedCellsSize for the same number of areas, because stream
// positions are computed from that size before anything is written.
std::uint32_t WriteMergedCells(std::uint8_t* out, const std::vector<MergedCell>& areas) {
  std::uint32_t pos = 0;
  for (std::size_t first = 0; first < areas.size(); first += kMaxMergedPerRecord) {
    std::size_t count = std::min(kMaxMergedPerRecord, areas.size() - first);
    put16(out + pos, code::MERGEDCELLS);
    // The data length covers the count field and the areas but not the header: 3 areas give 2 + 24
    // = 26, and the record takes 30 bytes.
    put16(out + pos + 2, static_cast<std::uint16_t>(2 + 8 * count));
    put16(out + pos + 4, static_cast<std::uint16_t>(count));
    pos += 6;
    for (std::size_t i = 0; i < count; ++i, pos += 8) areas[first + i].Write(out + pos);
  }
  return pos;
}


// A new record starts with one zero position, so its data is 16 + 4 = 20 bytes and the record 24.
Index::Index() : Record(code::INDEX), dbcellPositions(1, 0) {
  dataSize_ = Index::DataSize();
  recordSize_ = dataSize_ + 4;
}
std::uint32_t Index::DataSize() {
  return dataSize_ = 16 + 4 * static_cast<std::uint32_t>(dbcellPositions.size());
}
ColInfo::ColInfo() : Record(code::COLINFO) {
  dataSize_ = 12;
  recordSize_ = 16;
}
Dimensions::Dimensions() : Record(code::DIMENSIONS) {
  dataSize_ = 14;
  recordSize_ = 18;
}
Window2::Window2() : Record(code::WINDOW2) {
  dataSize_ = 18;
  recordSize_ = 22;
}

}  // namespace YExcel::records
