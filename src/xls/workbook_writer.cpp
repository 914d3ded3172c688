// Saving a workbook: the cells become records a row block at a time, and the records go
// straight into the stream, so that no whole copy of a sheet's records or of the stream is
// held besides the cells themselves.
//
// Two passes over the cells. The first converts every row block once to number the shared
// strings and measure the block; the stream's size and the offsets that BOUNDSHEET, INDEX and
// DBCELL records carry then follow. The second converts each block again and writes it; the
// texts take the indices the first pass gave them, in the same order.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/storage.h"
#include "platform/text.h"
#include "xls/block_encoder.h"
#include "xls/byte_sink.h"
#include "xls/record.h"
#include "xls/rk.h"
#include "xls/workbook_stream.h"

namespace YExcel {

using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;

namespace {

constexpr int kRowsPerBlock = 32;
// What the stream's offsets can address.
constexpr std::uint64_t kMaxStreamSize = 0xFFFFFFFFull;

// Numbers shared strings in order of first appearance, 8-bit and UTF-16 texts apart.
class StringNumbering {
public:
  explicit StringNumbering(Workbook::SharedStringTable& sst) : sst_(sst) {}

  std::uint32_t Index(const char* text) {
    ++sst_.totalCount;
    auto [it, added] = narrow_.try_emplace(std::string(text), 0);
    if (added) {
      it->second = sst_.Add(std::string_view(it->first));
      ++sst_.uniqueCount;
    }
    return it->second;
  }

  std::uint32_t Index(const wchar_t* text) {
    ++sst_.totalCount;
    auto [it, added] = wide_.try_emplace(tessel::platform::to_utf16(text), 0);
    if (added) {
      it->second = sst_.Add(std::u16string_view(it->first));
      ++sst_.uniqueCount;
    }
    return it->second;
  }

private:
  Workbook::SharedStringTable& sst_;
  std::unordered_map<std::string, std::uint32_t> narrow_;
  std::unordered_map<std::u16string, std::uint32_t> wide_;
};

bool InRKIntegerRange(int v) { return v >= kRKIntMin && v <= kRKIntMax; }

bool Merged(const BasicExcelCell& cell) {
  return cell.GetMergedRows() > 1 || cell.GetMergedColumns() > 1;
}

// A cell outside the grid is written when it has something to keep.
bool StyleOnly(const BasicExcelCell& cell) { return cell.GetXFormatIdx() != 0 || Merged(cell); }

template <class R>
void Place(R* record, int row, int column, const BasicExcelCell& cell) {
  record->rowIndex = static_cast<std::uint16_t>(row);
  record->colIndex = static_cast<std::uint16_t>(column);
  record->xfIndex = static_cast<std::uint16_t>(cell.GetXFormatIdx());
}

// The merged area a cell starts, clipped to the grid of the format.
records::MergedCell MergedArea(int row, int column, const BasicExcelCell& cell) {
  records::MergedCell area;
  area.firstRow = static_cast<std::uint16_t>(row);
  area.firstColumn = static_cast<std::uint16_t>(column);
  // An extent of 0 counts as 1.
  const int rows = std::max<int>(cell.GetMergedRows(), 1);
  const int columns = std::max<int>(cell.GetMergedColumns(), 1);
  area.lastRow = static_cast<std::uint16_t>(std::min(row + rows - 1, 65535));
  area.lastColumn = static_cast<std::uint16_t>(std::min(column + columns - 1, 255));
  return area;
}

}  // namespace

struct SavePlan {
  struct Sheet {
    int rowsOut = 0;  // rows written: the grid and the rows of style-only cells past it
    // Each written row block's ROW and cell records, and its DBCELL record, in bytes.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
    std::vector<std::uint8_t> rkKinds;  // rows x columns: how each grid cell fits an RK
  };
  std::vector<Sheet> sheets;
  std::unique_ptr<StringNumbering> numbering;  // first pass only
  // The shared-string index of every text cell in writing order, and the next to hand out.
  std::vector<std::uint32_t> texts;
  std::size_t nextText = 0;
  bool consistent = true;

  template <class C>
  std::uint32_t TextIndex(const C* text) {
    if (numbering) return texts.emplace_back(numbering->Index(text));
    if (nextText < texts.size()) return texts[nextText++];
    consistent = false;
    return 0;
  }
};

// The sheet-level records of every worksheet, fresh from the worksheet objects, and an empty
// shared-string table for the first pass to fill (which also gathers the merged areas).
void BasicExcel::UpdateWorksheets(SavePlan& plan) {
  workbook_.sst_.Clear();
  plan.numbering = std::make_unique<StringNumbering>(workbook_.sst_);
  worksheets_.assign(yesheets_.size(), Worksheet());
  plan.sheets.assign(yesheets_.size(), SavePlan::Sheet());

  for (std::size_t s = 0; s < yesheets_.size(); ++s) {
    BasicExcelWorksheet& object = *yesheets_[s];
    Worksheet& sheet = worksheets_[s];
    SavePlan::Sheet& layout = plan.sheets[s];
    const int R = object.rows_, C = object.columns_;
    layout.rkKinds.assign(static_cast<std::size_t>(R) * C, 0);

    sheet.colinfos_ = object.colInfos_;

    // Style-only cells kept past the grid (read from blank records) are written after it;
    // the used range then covers them.
    const int stored = static_cast<int>(object.cells_.size());
    int lastRow = R - 1, lastColumn = C - 1;
    for (int r = 0; r < stored; ++r) {
      const auto& row = object.cells_[r];
      for (int c = r < R ? C : 0; c < static_cast<int>(row.size()); ++c)
        if (StyleOnly(row[c])) {
          lastRow = std::max(lastRow, r);
          lastColumn = std::max(lastColumn, c);
        }
    }
    layout.rowsOut = lastRow + 1;

    sheet.index_.firstRow = 0;
    sheet.index_.lastRowPlus1 = static_cast<std::uint32_t>(layout.rowsOut);
    sheet.dimensions_.firstUsedRow = 0;
    sheet.dimensions_.firstUsedColumn = 0;
    sheet.dimensions_.lastUsedRowPlus1 = static_cast<std::uint32_t>(layout.rowsOut);
    sheet.dimensions_.lastUsedColumnPlus1 = static_cast<std::uint16_t>(lastColumn + 1);
    if (s > 0) sheet.window2_.options &= static_cast<std::uint16_t>(~0x0200);
  }
}

// The records of rows [first, first + 32) of a sheet, handed to `block`: a ROW record for
// every grid row and every row past it with style-only cells, then the cells in row-major
// order (RK and MULRK runs where the values fit, NUMBER, LABELSST, FORMULA, BLANK), each
// row's style-only cells past the grid last. No rows means the block is not written.
void BasicExcel::BuildRowBlock(SavePlan& plan, std::size_t s, int first, BlockEncoder& block) {
  block.Clear();
  const BasicExcelWorksheet& object = *yesheets_[s];
  SavePlan::Sheet& layout = plan.sheets[s];
  const int R = object.rows_, C = object.columns_;
  const int stored = static_cast<int>(object.cells_.size());
  const int end = std::min(first + kRowsPerBlock, layout.rowsOut);
  static const BasicExcelWorksheet::Row kNoCells;
  auto cellsOf = [&](int r) -> const BasicExcelWorksheet::Row& {
    return r < stored ? object.cells_[r] : kNoCells;
  };

  // The ROW records come first; each row's range of style-only cells past the grid is kept
  // for the cells that follow.
  int firstStyled[kRowsPerBlock], lastStyled[kRowsPerBlock];
  records::Row rowRecord;
  for (int r = first; r < end; ++r) {
    const bool inGrid = r < R;
    const auto& row = cellsOf(r);
    int& lo = firstStyled[r - first];
    int& hi = lastStyled[r - first];
    lo = hi = -1;
    for (int c = inGrid ? C : 0; c < static_cast<int>(row.size()); ++c)
      if (StyleOnly(row[c])) {
        if (lo < 0) lo = c;
        hi = c;
      }
    if (!inGrid && lo < 0) continue;
    rowRecord.rowIndex = static_cast<std::uint16_t>(r);
    rowRecord.firstCell = static_cast<std::uint16_t>(inGrid ? 0 : lo);
    rowRecord.lastCellPlus1 = static_cast<std::uint16_t>(std::max(inGrid ? C : 0, hi + 1));
    block.Row(rowRecord);
  }

  records::RK rk;
  records::Number number;
  records::LabelSST label;
  records::Blank blank;
  records::MulRK mulrk;
  for (int r = first; r < end; ++r) {
    const bool inGrid = r < R;
    const int lo = firstStyled[r - first], hi = lastStyled[r - first];
    if (!inGrid && lo < 0) continue;
    const auto& row = cellsOf(r);
    const int columns = inGrid ? C : 0;
    // Each grid cell's RK form: 1 integer, 2 double, 0 none; the first pass takes it, the
    // second reads what the first found.
    // The first pass also gathers the merged areas, in row-major order: every cell that
    // starts one is a grid cell or a style-only one, and both are visited here.
    std::uint8_t* rkKinds = layout.rkKinds.data() + static_cast<std::size_t>(r) * C;
    const bool firstPass = plan.numbering != nullptr;
    auto& merged = worksheets_[s].mergedCells_;
    if (firstPass)
      for (int c = 0; c < columns; ++c) {
        const BasicExcelCell& x = row[c];
        rkKinds[c] = x.type_ == BasicExcelCell::INT      ? (InRKIntegerRange(x.int_) ? 1 : 0)
                     : x.type_ == BasicExcelCell::DOUBLE ? (IsRKEligible(x.double_) ? 2 : 0)
                                                         : 0;
        if (Merged(x)) merged.push_back(MergedArea(r, c, x));
      }
    for (int c = 0; c < columns;) {
      const BasicExcelCell& cell = row[c];
      const int type = cell.Type();
      // A run of cells of one kind that fit in RK form.
      const int kind = rkKinds[c];
      if (kind != 0) {
        int runEnd = c + 1;
        while (runEnd < columns && rkKinds[runEnd] == kind) ++runEnd;
        auto encode = [&](const BasicExcelCell& x) {
          return kind == 1 ? EncodeRKInteger(x.int_) : EncodeRKDouble(x.double_);
        };
        if (runEnd - c >= 2) {
          mulrk.rowIndex = static_cast<std::uint16_t>(r);
          mulrk.firstColumn = static_cast<std::uint16_t>(c);
          mulrk.lastColumn = static_cast<std::uint16_t>(runEnd - 1);
          mulrk.entries.clear();
          for (int i = c; i < runEnd; ++i)
            mulrk.entries.push_back(
                {static_cast<std::uint16_t>(row[i].GetXFormatIdx()), encode(row[i])});
          block.Variable(r, mulrk);
        } else {
          Place(&rk, r, c, cell);
          rk.value = encode(cell);
          block.Fixed(r, rk);
        }
        c = runEnd;
        continue;
      }
      switch (type) {
        case BasicExcelCell::INT:
        case BasicExcelCell::DOUBLE:
          Place(&number, r, c, cell);
          number.value = type == BasicExcelCell::INT ? static_cast<double>(cell.int_) : cell.double_;
          block.Fixed(r, number);
          break;
        case BasicExcelCell::STRING:
        case BasicExcelCell::WSTRING:
          Place(&label, r, c, cell);
          label.sstIndex = type == BasicExcelCell::STRING ? plan.TextIndex(cell.GetString())
                                                          : plan.TextIndex(cell.GetWString());
          block.Fixed(r, label);
          break;
        case BasicExcelCell::FORMULA: {
          // A fresh record each time: a formula without data is written with no tokens.
          CellBlock formula;
          formula.SetType(code::FORMULA);
          cell.get_formula(&formula);
          auto* f = formula.As<records::Formula>();
          Place(f, r, c, cell);
          block.Variable(r, *f);
          break;
        }
        default:
          Place(&blank, r, c, cell);
          block.Fixed(r, blank);
          break;
      }
      ++c;
    }
    if (lo >= 0)
      for (int c = lo; c <= hi; ++c)
        if (StyleOnly(row[c])) {
          Place(&blank, r, c, row[c]);
          block.Fixed(r, blank);
          if (firstPass && Merged(row[c])) merged.push_back(MergedArea(r, c, row[c]));
        }
  }
}

std::uint64_t BasicExcel::PlanSave(SavePlan& plan) {
  UpdateWorksheets(plan);
  BlockEncoder block(true);
  for (std::size_t s = 0; s < worksheets_.size(); ++s) {
    SavePlan::Sheet& layout = plan.sheets[s];
    for (int first = 0; first < layout.rowsOut; first += kRowsPerBlock) {
      BuildRowBlock(plan, s, first, block);
      if (block.Empty()) continue;
      layout.blocks.emplace_back(block.BodySize(), block.DBCell().RecordSize());
    }
  }
  plan.numbering.reset();

  // With the shared strings all numbered, the globals have their size; each worksheet's
  // offsets follow from the sizes of the sheets before it and of its own blocks.
  std::uint64_t offset = workbook_.RecordSize();
  for (std::size_t s = 0; s < worksheets_.size(); ++s) {
    Worksheet& sheet = worksheets_[s];
    SavePlan::Sheet& layout = plan.sheets[s];
    if (s < workbook_.boundSheets_.size())
      workbook_.boundSheets_[s].bofPosition = static_cast<std::uint32_t>(offset);
    auto& positions = sheet.index_.dbcellPositions;
    positions.assign(layout.blocks.size(), 0);
    std::uint64_t p = offset + sheet.HeadSize();
    for (std::size_t k = 0; k < layout.blocks.size(); ++k) {
      p += layout.blocks[k].first;
      positions[k] = static_cast<std::uint32_t>(p);
      p += layout.blocks[k].second;
    }
    offset = p + sheet.TailSize();
  }
  return offset;
}

bool BasicExcel::WriteSave(SavePlan& plan, ByteSink& sink) {
  std::vector<std::uint8_t> piece;
  auto put = [&](std::uint64_t size, auto&& write) {
    piece.resize(static_cast<std::size_t>(size));
    return write(piece.data()) == size && sink.Put(piece.data(), piece.size());
  };
  if (!put(workbook_.RecordSize(), [&](std::uint8_t* out) { return workbook_.Write(out); }))
    return false;
  BlockEncoder block(false);
  for (std::size_t s = 0; s < worksheets_.size(); ++s) {
    Worksheet& sheet = worksheets_[s];
    const SavePlan::Sheet& layout = plan.sheets[s];
    if (!put(sheet.HeadSize(), [&](std::uint8_t* out) { return sheet.WriteHead(out); }))
      return false;
    std::size_t k = 0;
    for (int first = 0; first < layout.rowsOut; first += kRowsPerBlock) {
      BuildRowBlock(plan, s, first, block);
      if (block.Empty()) continue;
      // The block must come out as the sizing pass measured it.
      if (k >= layout.blocks.size() || block.BodySize() != layout.blocks[k].first ||
          !block.Write(sink))
        return false;
      ++k;
    }
    if (k != layout.blocks.size() ||
        !put(sheet.TailSize(), [&](std::uint8_t* out) { return sheet.WriteTail(out); }))
      return false;
  }
  return plan.consistent && plan.nextText == plan.texts.size();
}

bool BasicExcel::SaveStream(ByteSink& sink) {
  SavePlan plan;
  const std::uint64_t size = PlanSave(plan);
  return size <= kMaxStreamSize && sink.Begin(size) && WriteSave(plan, sink);
}

bool BasicExcel::BuildStream(std::vector<std::uint8_t>& out) {
  VectorSink sink(out);
  return SaveStream(sink);
}

// ---- Sinks --------------------------------------------------------------------------------

bool VectorSink::Begin(std::uint64_t size) {
  out_.clear();
  out_.reserve(static_cast<std::size_t>(size));
  return true;
}

bool VectorSink::Put(const std::uint8_t* data, std::size_t size) {
  out_.insert(out_.end(), data, data + size);
  return true;
}

bool StreamSink::Begin(std::uint64_t size) {
  // Emptied first, so that none of the old content is read back to be kept.
  ULARGE_INTEGER none{}, whole{};
  whole.QuadPart = size;
  LARGE_INTEGER start{};
  return SUCCEEDED(stream_->SetSize(none)) && SUCCEEDED(stream_->SetSize(whole)) &&
         SUCCEEDED(stream_->Seek(start, STREAM_SEEK_SET, nullptr));
}

bool StreamSink::Put(const std::uint8_t* data, std::size_t size) {
  ULONG written = 0;
  return SUCCEEDED(stream_->Write(data, static_cast<ULONG>(size), &written)) && written == size;
}

}  // namespace YExcel
