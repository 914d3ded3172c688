// The whole "Workbook" stream in memory: parsing it into the record model and producing it
// from the model, with the stream offsets that BOUNDSHEET, INDEX and DBCELL records carry.
#pragma once

#include <tessel/xls_records.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace YExcel {

// Parses the stream into `globals` and `sheets` (which the caller has emptied); returns the
// bytes consumed, 0 when the stream does not begin with a BOF record. Throws FormatError for
// a record that reaches past the stream. Substreams other than the globals and worksheets
// (charts, macro sheets, VB modules) are skipped whole, and their BOUNDSHEET records dropped
// so that sheet names and worksheets stay aligned.
//
// With `cellOffsets`, the cell records stay in the stream: their offsets are listed per
// worksheet, in stream order, and the row blocks get none (the cells are built straight from
// the bytes, which saves a copy of every cell while loading).
std::uint64_t ReadStream(const std::uint8_t* data, std::uint64_t size, Workbook& globals,
                         std::vector<Worksheet>& sheets,
                         std::vector<std::vector<std::uint32_t>>* cellOffsets = nullptr);

void AdjustBoundSheetBOFPositions(Workbook& globals, std::vector<Worksheet>& sheets);
void AdjustDBCellPositions(Workbook& globals, std::vector<Worksheet>& sheets);

// Both of the above in one pass over the records; returns the size of the whole stream.
std::uint64_t AdjustStreamPositions(Workbook& globals, std::vector<Worksheet>& sheets);

// Globals and then every worksheet; `out` holds at least StreamSize() bytes.
std::uint64_t StreamSize(Workbook& globals, std::vector<Worksheet>& sheets);
std::uint64_t WriteStream(std::uint8_t* out, Workbook& globals, std::vector<Worksheet>& sheets);

}  // namespace YExcel
