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
std::uint64_t ReadStream(const std::uint8_t* data, std::uint64_t size, Workbook& globals,
                         std::vector<Worksheet>& sheets);

void AdjustBoundSheetBOFPositions(Workbook& globals, std::vector<Worksheet>& sheets);
void AdjustDBCellPositions(Workbook& globals, std::vector<Worksheet>& sheets);

// Globals and then every worksheet; `out` holds at least StreamSize() bytes.
std::uint64_t StreamSize(Workbook& globals, std::vector<Worksheet>& sheets);
std::uint64_t WriteStream(std::uint8_t* out, Workbook& globals, std::vector<Worksheet>& sheets);

}  // namespace YExcel
