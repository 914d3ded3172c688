// Saving a workbook, in two passes over the cells with nothing of the stream held between
// them: the plan (the sheets' records around their cells, the shared strings numbered, every
// row block measured, the stream offsets placed), then the writing of the stream a row block
// at a time. Both passes hand the cells to one row-block builder, so a block comes out of the
// second exactly as the first measured it.
#pragma once

#include <tessel/basic_excel.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace YExcel {

class ByteSink;
class BlockEncoder;
class CellGrid;

constexpr int kRowsPerBlock = 32;
constexpr std::uint64_t kEveryCellLimit = std::uint64_t{1} << 20;
// What the stream's offsets can address.
constexpr std::uint64_t kMaxStreamSize = 0xFFFFFFFFull;

// How a grid cell's number is written, as the plan found it.
enum SaveForm : unsigned char { kNoRK = 0, kRKInteger = 1, kRKDouble = 2 };

struct SavePlan {
  struct Sheet {
    const CellGrid* grid = nullptr;
    int rows = 0, columns = 0;  // the grid
    int rowsOut = 0;  // rows written: the grid's and those of style-only cells past it
    // Every cell of the grid is written (BLANK where nothing is stored), as long as the grid
    // is at most kEveryCellLimit cells; a larger grid writes only its stored cells, so that a
    // sheet of a few cells far apart does not become millions of BLANK records.
    bool everyCell = true;
    // The workbook's XF records: a cell whose XF index names none is written with XF 0.
    std::size_t xfCount = 0;
    // Each written row block's ROW and cell records, and its DBCELL record, in bytes.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
  };
  std::vector<Sheet> sheets;
  // The shared-string index of every text cell, in writing order.
  std::vector<std::uint32_t> texts;
  std::uint64_t globalsSize = 0;  // the globals' records, the SST among them
  std::uint64_t size = 0;  // of the whole stream
};

// Hands out the texts' shared-string indices in writing order; `ok` falls when a pass asks
// for more than the plan numbered.
struct TextCursor {
  const std::vector<std::uint32_t>& texts;
  std::size_t next = 0;
  bool ok = true;
  std::uint32_t Next() {
    if (next < texts.size()) return texts[next++];
    ok = false;
    return 0;
  }
};

// A cell outside the grid is written when it has something to keep: a format or a merge.
bool StyleOnly(const BasicExcelCell& cell);

// The first pass: fills the workbook's sheet records, shared-string table and offsets.
SavePlan PlanSave(BasicExcel& book);
// The second: the stream into `sink`, which was told its size.
bool WriteSave(BasicExcel& book, const SavePlan& plan, ByteSink& sink);

// The records of rows [first, first + 32) of a sheet, handed to `block` (cleared first): a ROW
// record for every grid row and every row past it with style-only cells, then the cells in
// row-major order (RK and MULRK runs where the values fit, NUMBER, LABELSST, FORMULA, BLANK),
// each row's style-only cells past the grid last. No rows means the block is not written.
void BuildRowBlock(const SavePlan::Sheet& sheet, int first, TextCursor& texts,
                   BlockEncoder& block);

}  // namespace YExcel
