// The records of a row block: ROW and DBCELL, and the cell records.
#pragma once

#include <cstdint>
#include <vector>

#include "xls/record.h"

namespace YExcel::records {

// Models the ROW, DBCELL and cell records as classes over Record, which Decode fills from a
// payload and Encode writes back. Single-cell kinds share their leading fields through CellRecord,
// while MulBlank and MulRK describe a run of columns in one row. dataSize_ counts the payload
// alone and recordSize_ adds the 4-byte header. DataSize stores its result in dataSize_ as well as
// returning it, so a record with a list needs a new call after the list changes.
class Row : public Record {
public:
  Row() : Record(code::ROW) {
    dataSize_ = 16;
    recordSize_ = 20;
  }
  std::uint16_t rowIndex = 0, firstCell = 0, lastCellPlus1 = 0, height = 255, reserved1 = 0,
                reserved2 = 0;
  std::uint32_t options = 0x00000100;

  std::uint32_t DataSize() override { return dataSize_ = 16; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class DBCell : public Record {
public:
  DBCell() : Record(code::DBCELL) {
    dataSize_ = 4;
    recordSize_ = 8;
  }
  std::uint32_t firstRowOffset = 0;
  std::vector<std::uint16_t> offsets;

  std::uint32_t DataSize() override {
    // Four bytes for firstRowOffset and two for each offset, so three offsets give 10.
    return dataSize_ = 4 + 2 * static_cast<std::uint32_t>(offsets.size());
  }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

// Row, column and XF index: the first six bytes of every single-cell record.
class CellRecord : public Record {
public:
  // `size` is the payload without the header: 14 for a Number, which makes a record of 18 bytes.
  explicit CellRecord(std::uint16_t type, std::uint32_t size) : Record(type) {
    dataSize_ = size;
    recordSize_ = size + 4;
  }
  std::uint16_t rowIndex = 0, colIndex = 0, xfIndex = 0;

protected:
  // Reads from the current position and moves past the six bytes, so it has to come before a
  // record's own fields.
  void DecodeCell(ByteReader& in) {
    rowIndex = in.u16();
    colIndex = in.u16();
    xfIndex = in.u16();
  }
  // Must keep the same field order as DecodeCell, or written cells would be read back with their
  // indices mixed up.
  void EncodeCell(ByteWriter& out) const {
    out.u16(rowIndex);
    out.u16(colIndex);
    out.u16(xfIndex);
  }
};

class Blank : public CellRecord {
public:
  Blank() : CellRecord(code::BLANK, 6) {}
  std::uint32_t DataSize() override { return dataSize_ = 6; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class BoolErr : public CellRecord {
public:
  BoolErr() : CellRecord(code::BOOLERR, 8) {}
  std::uint8_t value = 0, error = 0;
  std::uint32_t DataSize() override { return dataSize_ = 8; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class LabelSST : public CellRecord {
public:
  LabelSST() : CellRecord(code::LABELSST, 10) {}
  std::uint32_t sstIndex = 0;
  std::uint32_t DataSize() override { return dataSize_ = 10; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class Number : public CellRecord {
public:
  Number() : CellRecord(code::NUMBER, 14) {}
  double value = 0;
  std::uint32_t DataSize() override { return dataSize_ = 14; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class RK : public CellRecord {
public:
  RK() : CellRecord(code::RK, 10) {}
  std::uint32_t value = 0;
  std::uint32_t DataSize() override { return dataSize_ = 10; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class MulBlank : public Record {
public:
  MulBlank() : Record(code::MULBLANK) {
    dataSize_ = 6;
    recordSize_ = 10;
  }
  std::uint16_t rowIndex = 0, firstColumn = 0, lastColumn = 0;
  std::vector<std::uint16_t> xfIndices;

  std::uint32_t DataSize() override {
    // The three 16-bit position fields make up the 6, and each column's format adds 2: four
    // columns give 14.
    return dataSize_ = 6 + 2 * static_cast<std::uint32_t>(xfIndices.size());
  }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class MulRK : public Record {
public:
  MulRK() : Record(code::MULRK) {
    dataSize_ = 6;
    recordSize_ = 10;
  }
  // An entry takes 6 bytes in the record, though alignment usually makes this struct larger in
  // memory, so payload sizes must not be taken from sizeof.
  struct XFRK {
    std::uint16_t xfIndex;
    std::uint32_t value;
  };
  std::uint16_t rowIndex = 0, firstColumn = 0, lastColumn = 0;
  std::vector<XFRK> entries;

  std::uint32_t DataSize() override {
    // Three entries give 6 + 18 = 24 bytes.
    return dataSize_ = 6 + 6 * static_cast<std::uint32_t>(entries.size());
  }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

}  // namespace YExcel::records
