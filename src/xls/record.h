// The base of every BIFF8 record: reading a record with the CONTINUE records that follow it,
// and writing it back in pieces of at most 8224 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "xls/byte_io.h"

namespace YExcel {

constexpr std::uint32_t kMaxRecordData = 8224;

namespace code {
constexpr std::uint16_t FORMULA = 0x0006, YEOF = 0x000A, FONT = 0x0031, TABLE = 0x0036,
                        CONTINUE = 0x003C, WINDOW1 = 0x003D, COLINFO = 0x007D,
                        BOUNDSHEET = 0x0085, SHRFMLA = 0x00BC, MULRK = 0x00BD,
                        MULBLANK = 0x00BE, DBCELL = 0x00D7, XF = 0x00E0, MERGEDCELLS = 0x00E5,
                        SST = 0x00FC, LABELSST = 0x00FD, EXTSST = 0x00FF, DIMENSIONS = 0x0200,
                        BLANK = 0x0201, NUMBER = 0x0203, BOOLERR = 0x0205, STRING = 0x0207,
                        ROW = 0x0208, INDEX = 0x020B, ARRAY = 0x0221, WINDOW2 = 0x023E,
                        RK = 0x027E, STYLE = 0x0293, FORMAT = 0x041E, SHRFMLA1 = 0x04BC,
                        BOF = 0x0809;
}

// The joined data of a record and where each CONTINUE record's data begins in it.
struct RecordData {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  const std::vector<std::uint32_t>* continues = nullptr;
};

class Record {
public:
  explicit Record(std::uint16_t type = 0) : type_(type) {}
  virtual ~Record() = default;
  Record(const Record&) = default;
  Record& operator=(const Record&) = default;

  // Reads the record whose header is at `stream` (`available` bytes left in the stream) and
  // the CONTINUE records after it; returns the stream bytes consumed.
  virtual std::uint32_t Read(const std::uint8_t* stream, std::size_t available);
  // Writes the record (and its CONTINUE records) at `out`; returns the bytes written, which
  // is always RecordSize().
  virtual std::uint32_t Write(std::uint8_t* out);
  virtual std::uint32_t DataSize();
  virtual std::uint32_t RecordSize();

  std::uint16_t type() const { return type_; }

protected:
  // Fields from the joined data; the default keeps nothing.
  virtual void Decode(const RecordData&) {}
  // Fields into `data`, which holds DataSize() bytes.
  virtual void Encode(std::uint8_t*) {}
  // Where writing starts CONTINUE records; empty: every 8224 bytes.
  virtual const std::vector<std::uint32_t>* WriteOffsets() const { return nullptr; }

  std::uint16_t type_;
  std::uint32_t dataSize_ = 0;
  std::uint32_t recordSize_ = 4;
};

// Stream-level helpers; each throws FormatError when fewer than 4 header bytes are left.
std::uint16_t PeekType(const std::uint8_t* stream, std::size_t available);
// Bytes the record at `stream` occupies with its CONTINUE records (bounded by `available`).
std::uint32_t SkipRecord(const std::uint8_t* stream, std::size_t available);

// Record size for `dataSize` bytes of data cut at `offsets` (or every 8224 bytes if none).
std::uint32_t PieceRecordSize(std::uint32_t dataSize, const std::vector<std::uint32_t>* offsets);

}  // namespace YExcel
