// FORMULA and the records that travel with it: the attached ARRAY, SHRFMLA or TABLE record and
// the STRING record holding a text result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xls/record.h"

namespace YExcel::records {

class Array : public Record {
public:
  Array() : Record(code::ARRAY) {
    dataSize_ = 12;
    recordSize_ = 16;
  }
  std::uint16_t firstRow = 0, lastRow = 0;
  std::uint8_t firstColumn = 0, lastColumn = 0;
  std::uint16_t options = 0;
  std::uint32_t reserved = 0;
  std::vector<std::uint8_t> tokens;

  std::uint32_t DataSize() override {
    return dataSize_ = 12 + static_cast<std::uint32_t>(tokens.size());
  }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class ShrFmla : public Record {
public:
  explicit ShrFmla(std::uint16_t type = code::SHRFMLA) : Record(type) {
    dataSize_ = 8;
    recordSize_ = 12;
  }
  std::uint16_t firstRow = 0, lastRow = 0;
  std::uint8_t firstColumn = 0, lastColumn = 0;
  std::uint16_t reserved = 0;
  std::vector<std::uint8_t> tokens;

  std::uint32_t DataSize() override {
    return dataSize_ = 8 + static_cast<std::uint32_t>(tokens.size());
  }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class ShrFmla1 : public ShrFmla {
public:
  ShrFmla1() : ShrFmla(code::SHRFMLA1) {}
};

class Table : public Record {
public:
  Table() : Record(code::TABLE) {
    dataSize_ = 16;
    recordSize_ = 20;
  }
  std::uint16_t firstRow = 0, lastRow = 0;
  std::uint8_t firstColumn = 0, lastColumn = 0;
  std::uint16_t options = 0, inputRow1 = 0, inputColumn1 = 0, inputRow2 = 0, inputColumn2 = 0;

  std::uint32_t DataSize() override { return dataSize_ = 16; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

// The cached text result of a formula, kept as UTF-16. It is written 8-bit when every
// character fits in Latin-1, otherwise as UTF-16.
class String : public Record {
public:
  String() : Record(code::STRING) {
    dataSize_ = 3;
    recordSize_ = 7;
  }
  std::u16string text;
  std::uint8_t flags = 0;
  bool present = false;

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
  const std::vector<std::uint32_t>* WriteOffsets() const override { return &offsets_; }

private:
  std::vector<std::uint32_t> offsets_;
};

class Formula : public Record {
public:
  Formula() : Record(code::FORMULA) {
    dataSize_ = 20;
    recordSize_ = 24;
  }
  static constexpr std::uint16_t kNoAttachment = 0xFFFF;

  std::uint16_t rowIndex = 0, colIndex = 0, xfIndex = 0;
  std::uint8_t result[8] = {};
  std::uint16_t options = 0;
  std::uint32_t reserved = 0;
  std::vector<std::uint8_t> tokens;

  std::uint16_t attachedKind = kNoAttachment;  // ARRAY, SHRFMLA, SHRFMLA1, TABLE or none
  Array array;
  ShrFmla shrfmla;
  ShrFmla1 shrfmla1;
  Table table;
  String string;

  // FORMULA, then its attached record and STRING record if they follow.
  std::uint32_t Read(const std::uint8_t* stream, std::size_t available) override;
  std::uint32_t Write(std::uint8_t* out) override;
  std::uint32_t DataSize() override {
    return dataSize_ = 20 + static_cast<std::uint32_t>(tokens.size());
  }
  // All three records together.
  std::uint32_t RecordSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;

private:
  Record* Attached();
};

}  // namespace YExcel::records
