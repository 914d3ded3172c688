// The records of a worksheet substream outside its cell table.
#pragma once

#include <cstdint>
#include <vector>

#include "xls/record.h"

namespace YExcel::records {

// Models the worksheet records around the cells as objects that turn bytes into fields and back.
// The single-record types hand their code to Record, start with a recordSize_ four bytes above
// dataSize_ for the record header, and leave the body to the protected Decode and Encode. ColInfos
// instead overrides Read and Write, since it stands for a whole list of records. Merged areas are
// plain values outside the Record hierarchy, handled by free functions that work on runs of
// records.
class Index : public Record {
public:
  Index() : Record(code::INDEX), dbcellPositions(1, 0) {
    dataSize_ = 20;
    recordSize_ = 24;
  }
  std::uint32_t reserved1 = 0, firstRow = 0, lastRowPlus1 = 0, reserved2 = 0;
  std::vector<std::uint32_t> dbcellPositions;

  // Recomputed from the vector on each call, so positions may be added freely beforehand: the
  // initial single entry gives 16 + 4 = 20, three entries give 28.
  std::uint32_t DataSize() override {
    return dataSize_ = 16 + 4 * static_cast<std::uint32_t>(dbcellPositions.size());
  }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class ColInfo : public Record {
public:
  ColInfo() : Record(code::COLINFO) {
    dataSize_ = 12;
    recordSize_ = 16;
  }
  // Six 16-bit fields make the 12 data bytes; lastColumn is inclusive, so the defaults span
  // columns 0 to 255.
  std::uint16_t firstColumn = 0, lastColumn = 255, columnWidth = 2560, xfIndex = 0, options = 0,
                reserved = 0;

  std::uint32_t DataSize() override { return dataSize_ = 12; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

// The worksheet's COLINFO records: reading appends one, writing writes them all.
class ColInfos : public Record {
public:
  // Starts at zero, not at a bare header's four bytes, because an empty list has no record.
  ColInfos() : Record(code::COLINFO) { recordSize_ = 0; }
  std::vector<ColInfo> colinfo;

  std::uint32_t Read(const std::uint8_t* stream, std::size_t available) override;
  std::uint32_t Write(std::uint8_t* out) override;
  std::uint32_t DataSize() override;
  std::uint32_t RecordSize() override;
};

class Dimensions : public Record {
public:
  Dimensions() : Record(code::DIMENSIONS) {
    dataSize_ = 14;
    recordSize_ = 18;
  }
  // The Plus1 bounds are exclusive, so all zeros describe an empty range.
  std::uint32_t firstUsedRow = 0, lastUsedRowPlus1 = 0;
  std::uint16_t firstUsedColumn = 0, lastUsedColumnPlus1 = 0, reserved = 0;

  std::uint32_t DataSize() override { return dataSize_ = 14; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class Window2 : public Record {
public:
  Window2() : Record(code::WINDOW2) {
    dataSize_ = 18;
    recordSize_ = 22;
  }
  std::uint16_t options = 0x06B6, firstVisibleRow = 0, firstVisibleColumn = 0,
                gridLineColour = 64, reserved1 = 0, pageBreakZoom = 0, normalZoom = 0;
  std::uint32_t reserved2 = 0;

  std::uint32_t DataSize() override { return dataSize_ = 18; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

// One merged area, inclusive bounds; eight bytes in a MERGEDCELLS record.
class MergedCell {
public:
  virtual ~MergedCell() = default;
  std::uint16_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;

  virtual void Read(const std::uint8_t* data);
  virtual void Write(std::uint8_t* data) const;
};

// BIFF8 limits a record's data to 8224 bytes: a two-byte count and 1027 areas of eight bytes take
// 8218, and one more area would need 8226.
constexpr std::size_t kMaxMergedPerRecord = 1027;

// A run of MERGEDCELLS records read at once; appends their areas to `areas`.
std::uint32_t ReadMergedCells(const std::uint8_t* stream, std::size_t available,
                              std::vector<MergedCell>& areas);
// Takes a number of areas, not bytes.
std::uint32_t MergedCellsSize(std::size_t areas);
std::uint32_t WriteMergedCells(std::uint8_t* out, const std::vector<MergedCell>& areas);

}  // namespace YExcel::records
