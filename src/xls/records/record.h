// What the record classes share inside the library: the joined data of a record read with its
// CONTINUE records, and the stream-level helpers.
#pragma once

#include <tessel/xls_records.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "xls/records/byte_io.h"

namespace YExcel {

// The joined data of a record and where each CONTINUE record's data begins in it.
struct RecordData {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  const std::vector<std::uint32_t>* continues = nullptr;
};

using records::kMaxRecordData;
using records::kMaxShortString;
using records::kMaxSheetName;
using records::kMaxLongString;
namespace code = records::code;

// Stream-level helpers; each throws FormatError when the record reaches past `available`.
inline std::uint16_t PeekType(const std::uint8_t* stream, std::size_t available) {
  if (available < 4) throw FormatError("record header past the end of the stream");
  return get16(stream);
}
// Bytes the record at `stream` occupies with its CONTINUE records.
std::uint32_t SkipRecord(const std::uint8_t* stream, std::size_t available);
// Record size for `dataSize` bytes of data cut at `offsets` (or every 8224 bytes if none).
std::uint32_t PieceRecordSize(std::uint32_t dataSize, const std::vector<std::uint32_t>* offsets);

// Thrown by the row-block reader when it consumes the worksheet's EOF where it expected more
// of the block; `count` covers the block's bytes up to and including that EOF. The worksheet
// reader catches it and ends the worksheet there.
struct EXCEPTION_YEOF {
  std::int32_t count;
};

namespace records {

// LABEL and RSTRING: a cell whose text is in the record itself, as older writers (and SheetJS)
// store texts. Read only: a save writes such a cell as a shared string. The text is 8-bit
// (Latin-1) or UTF-16 by its flags; rich-text runs and phonetic data are passed over.
class Label : public CellRecord {
public:
  explicit Label(std::uint16_t type) : CellRecord(type, 0) {}
  std::string narrow;
  std::u16string units;
  bool wide = false;

protected:
  void Decode(const RecordData& d) override;
};

// A run of MERGEDCELLS records read at once; appends their areas to `areas`.
std::uint32_t ReadMergedCells(const std::uint8_t* stream, std::size_t available,
                              std::vector<MergedCell>& areas);
std::uint32_t MergedCellsSize(std::size_t areas);
std::uint32_t WriteMergedCells(std::uint8_t* out, const std::vector<MergedCell>& areas);
}  // namespace records

}  // namespace YExcel
