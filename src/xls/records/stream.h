// The whole "Workbook" stream in memory: parsing it into the record model and producing it
// from the model, with the stream offsets that BOUNDSHEET, INDEX and DBCELL records carry.
#pragma once

#include <tessel/xls_records.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace YExcel {

// The rows and columns a worksheet's value records reach: NUMBER, BOOLERR, RK, LABELSST and
// FORMULA by their cell, MULRK by its last column; blank records do not count. -1: none.
struct CellExtent {
  int maxRow = -1;
  int maxColumn = -1;
  std::uint64_t cells = 0;  // cells those records name (a MULRK one per column)
};

// Parses the stream into `globals` and `sheets` (which the caller has emptied); returns the
// bytes consumed, 0 when the stream does not begin with a BOF record. Throws FormatError for
// a record that reaches past the stream. Substreams other than the globals and worksheets
// (charts, macro sheets, VB modules) are skipped whole, and their BOUNDSHEET records dropped
// so that sheet names and worksheets stay aligned.
//
// With `cellOffsets`, the cell records stay in the stream: each worksheet gets the spans of
// its cell records (start and end offsets, in stream order; a span's records follow each other,
// SkipCell from one to the next)
// and its row blocks get none. The cells are then built straight from the bytes, which saves
// a copy of every cell while loading.
//
// With `extents` as well, each worksheet also gets the highest row and column that its
// value records name (CellExtent), taken on the same walk; a cell record too short to name
// its cell is then a FormatError.
std::uint64_t ReadStream(const std::uint8_t* data, std::uint64_t size, Workbook& globals,
                         std::vector<Worksheet>& sheets,
                         std::vector<std::vector<std::uint32_t>>* cellOffsets = nullptr,
                         std::vector<CellExtent>* extents = nullptr);

class StreamFill;
class ByteSink;

// The globals into `sink`, byte for byte as Workbook::Write lays them out: the shared strings
// in pieces through a small buffer, so that the largest record of a text-heavy stream is never
// held whole, the other records in batches. Returns the bytes written, or 0 when a record did
// not encode to its size or the sink refused a piece.
std::uint64_t WriteGlobals(Workbook& g, ByteSink& sink);

// Told of a worksheet's cell records while its substream is read with cell spans: each run
// of them once, in stream order, as offsets from the substream's base, while the bytes are
// still at hand. The worksheet's records before its cell table have been read by then.
class CellRuns {
public:
  virtual ~CellRuns() = default;
  virtual void Found(std::uint32_t begin, std::uint32_t end) = 0;
};

// One substream at `data` (`size` bytes to the stream's end, at stream offset `at`), as
// ReadStream reads it: the globals into `globals`, a worksheet appended to `sheets` (its
// offset to `sheetPositions`, and its cell spans, as offsets from `base`, and extent as
// ReadStream gives them; `runs`, if any, is told of the spans' runs as they are found),
// anything else skipped. Returns its bytes.
std::uint64_t ReadSubstream(const std::uint8_t* data, std::uint64_t size, std::uint64_t at,
                            const std::uint8_t* base, Workbook& globals,
                            std::vector<Worksheet>& sheets,
                            std::vector<std::uint32_t>& sheetPositions,
                            std::vector<std::vector<std::uint32_t>>* cellOffsets,
                            std::vector<CellExtent>* extents, CellRuns* runs = nullptr);
// Keeps the BOUNDSHEET records of the worksheets read, so that names and sheets align.
void AlignBoundSheets(Workbook& globals, const std::vector<Worksheet>& sheets,
                      const std::vector<std::uint32_t>& sheetPositions);

// What DecodeGlobalsSST found: the SST's offset (-1: none) and the end of the globals
// substream (0: not found).
struct GlobalsScan {
  std::int64_t sstAt = -1;
  std::uint64_t end = 0;
};

// Walks the globals substream at the start of a stream that is still arriving, asking `fill`
// for every byte of it (so that the globals are then in place), and decodes the globals' first
// SST record into `sst`, whose bytes are read once (StreamFill::ReadOnce). The walk stops
// where the globals end, or early (end 0) where the stream does not begin with the globals or
// a record is cut short. Throws FormatError for a malformed SST.
GlobalsScan DecodeGlobalsSST(const std::uint8_t* data, std::uint64_t size, StreamFill& fill,
                             records::SharedStringTable& sst);

// The bytes of a cell record with, for FORMULA, its attached and STRING records.
std::uint32_t SkipCellRecords(const std::uint8_t* p, std::size_t left);
inline std::uint32_t SkipCell(const std::uint8_t* p, std::size_t left) {
  // Most cell records stand alone: no CONTINUE after them, no records attached.
  if (left >= 4) {
    const std::size_t size = static_cast<std::size_t>(p[2] | (p[3] << 8));
    const std::uint16_t type = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    if (size <= left - 4 && type != records::code::FORMULA &&
        (left - 4 - size < 4 ||
         (p[4 + size] | (p[5 + size] << 8)) != records::code::CONTINUE))
      return static_cast<std::uint32_t>(4 + size);
  }
  return SkipCellRecords(p, left);
}

// Stores a row block's DBCELL offsets (to its first ROW record, and to each row's first cell)
// and returns the size of its ROW and cell records, which the DBCELL record follows.
std::uint64_t AdjustRowBlockOffsets(Worksheet::CellTable::RowBlock& block);

void AdjustBoundSheetBOFPositions(Workbook& globals, std::vector<Worksheet>& sheets);
void AdjustDBCellPositions(Workbook& globals, std::vector<Worksheet>& sheets);

// Globals and then every worksheet; `out` holds at least their total RecordSize().
std::uint64_t WriteStream(std::uint8_t* out, Workbook& globals, std::vector<Worksheet>& sheets);

}  // namespace YExcel
