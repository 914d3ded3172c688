// The save plan: sheet records made fresh from the worksheet objects, the shared strings
// numbered in order of first appearance (8-bit and UTF-16 texts apart), each grid cell's RK
// form and the merged areas gathered, every row block measured, and the offsets that
// BOUNDSHEET, INDEX and DBCELL records carry placed.
#include "xls/saving/save_plan.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "xls/cells/cell_grid.h"
#include "xls/cells/cell_text.h"
#include "xls/records/rk.h"
#include "xls/records/shared_texts.h"
#include "xls/saving/block_encoder.h"
#include "xls/saving/row_cells.h"
#include "xls/workbook_internals.h"

namespace YExcel {
namespace {

// Numbers the cells' texts in order of first appearance, 8-bit and UTF-16 texts apart. The
// table takes each new text's block as it is (no string is copied); a hash table of indices
// finds the texts seen before.
class StringNumbering {
public:
  explicit StringNumbering(Workbook::SharedStringTable& sst) : sst_(sst) {}

  std::uint32_t Index(const BasicExcelCell& cell) {
    ++sst_.totalCount;
    CellText* text = const_cast<CellText*>(CellAccess::Text(cell));
    TextForm form = CellAccess::Form(cell);
    if (form == kWcharText) return IndexWchar(*text);
    return Find(text, form);
  }

private:
  struct Slot {
    std::uint32_t hash;
    std::uint32_t index;  // + 1; 0 for an empty slot
  };

  static std::string_view Bytes(const CellText& text, bool wide) {
    return {text.Chars<char>(), std::size_t{text.length} << (wide ? 1 : 0)};
  }

  std::uint32_t Find(CellText* text, TextForm form) {
    const bool wide = form != kNarrowText;
    const std::string_view bytes = Bytes(*text, wide);
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>()(bytes)) ^ wide;
    if (2 * (used_ + 1) > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.index == 0) {
        slot = {hash, SharedTexts::Add(sst_, text, form) + 1};
        ++used_;
        ++sst_.uniqueCount;
        return slot.index - 1;
      }
      if (slot.hash != hash) continue;
      const CellText* seen = SharedTexts::Text(sst_, slot.index - 1);
      if (seen == text || ((SharedTexts::Form(sst_, slot.index - 1) != kNarrowText) == wide &&
                           Bytes(*seen, wide) == bytes))
        return slot.index - 1;
    }
  }

  // A wchar_t text that UTF-16 cannot give back as it is: numbered as what the file will hold.
  std::uint32_t IndexWchar(const CellText& text) {
    const std::u16string units = tessel::platform::to_utf16(
        std::wstring_view(text.Chars<wchar_t>(), text.length));
    CellText* block = CellText::Make(units.data(), units.size());
    const std::uint32_t index = Find(block, Utf16FormOf(units));
    block->Release();
    return index;
  }

  void Grow() {
    std::vector<Slot> old(std::max<std::size_t>(1024, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.index == 0) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].index != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  Workbook::SharedStringTable& sst_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

bool Merged(const BasicExcelCell& cell) {
  return cell.GetMergedRows() > 1 || cell.GetMergedColumns() > 1;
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

SaveForm FormOf(const BasicExcelCell& cell) {
  switch (CellAccess::Type(cell)) {
    case BasicExcelCell::INT: {
      // A Boolean is an integer cell written as BOOLERR.
      std::uint8_t value, error;
      if (CellAccess::BoolErr(cell, value, error)) return kNoRK;
      const int v = CellAccess::Int(cell);
      return v >= kRKIntMin && v <= kRKIntMax ? kRKInteger : kNoRK;
    }
    case BasicExcelCell::DOUBLE: return IsRKEligible(CellAccess::Double(cell)) ? kRKDouble : kNoRK;
    default: return kNoRK;
  }
}

// The sheet-level records of one worksheet, fresh from its object, and its layout.
void PlanSheet(Worksheet& sheet, BasicExcelWorksheet& object, std::size_t position,
               SavePlan::Sheet& layout) {
  const CellGrid* grid = WorkbookInternals::Grid(object);
  layout.grid = grid;
  layout.rows = object.GetTotalRows();
  layout.columns = object.GetTotalCols();
  layout.everyCell =
      static_cast<std::uint64_t>(layout.rows) * static_cast<std::uint64_t>(layout.columns) <=
      kEveryCellLimit;
  sheet.colinfos_ = WorkbookInternals::ColInfos(object);

  // Style-only cells kept past the grid (read from blank records) are written after it; the
  // used range then covers them.
  int lastRow = layout.rows - 1, lastColumn = layout.columns - 1;
  if (grid != nullptr)
    for (int r = 0; r < grid->StoredRows(); ++r) {
      const CellGrid::RowView row = grid->RowAt(r);
      const int from = r < layout.rows ? layout.columns : 0;
      if (row == nullptr || row->end <= from) continue;
      grid->ForEachStored(*row, from, [&](int c, const BasicExcelCell& cell) {
        if (StyleOnly(cell)) {
          lastRow = std::max(lastRow, r);
          lastColumn = std::max(lastColumn, c);
        }
      });
    }
  layout.rowsOut = lastRow + 1;

  sheet.index_.firstRow = 0;
  sheet.index_.lastRowPlus1 = static_cast<std::uint32_t>(layout.rowsOut);
  sheet.dimensions_.firstUsedRow = 0;
  sheet.dimensions_.firstUsedColumn = 0;
  sheet.dimensions_.lastUsedRowPlus1 = static_cast<std::uint32_t>(layout.rowsOut);
  sheet.dimensions_.lastUsedColumnPlus1 = static_cast<std::uint16_t>(lastColumn + 1);
  if (position > 0) sheet.window2_.options &= static_cast<std::uint16_t>(~records::Window2::kSelected);
}

// What the first pass takes from the cells of rows [first, end): each grid cell's RK form and
// text index, and the merged areas in row-major order (grid cells, then each row's style-only
// cells past the grid).
void ScanRows(const SavePlan::Sheet& layout, int first, int end, StringNumbering& numbering,
              std::vector<std::uint32_t>& texts, std::vector<records::MergedCell>& merged) {
  const CellGrid* grid = layout.grid;
  if (grid == nullptr) return;
  for (int r = first; r < end; ++r) {
    const CellGrid::RowView row = grid->RowAt(r);
    if (row == nullptr) continue;
    const bool inGrid = r < layout.rows;
    const int columns = inGrid ? std::min<int>(layout.columns, row->end) : 0;
    WithRowCells(row, columns, false, [&](auto at) {
      for (int c = 0; c < columns; ++c) {
        const BasicExcelCell* stored = at(c);
        if (stored == nullptr) continue;
        const BasicExcelCell& cell = *stored;
        // The shared empty cell stays as it is (kNoRK), untouched by concurrent saves.
        const SaveForm form = FormOf(cell);
        if (CellAccess::SaveForm(cell) != form) CellAccess::SetSaveForm(cell, form);
        const int type = CellAccess::Type(cell);
        if (type == BasicExcelCell::STRING || type == BasicExcelCell::WSTRING)
          texts.push_back(numbering.Index(cell));
        if (Merged(cell)) merged.push_back(MergedArea(r, c, cell));
      }
    });
    const int from = inGrid ? layout.columns : 0;
    if (row->end > from)
      grid->ForEachStored(*row, from, [&](int c, const BasicExcelCell& cell) {
        if (StyleOnly(cell) && Merged(cell)) merged.push_back(MergedArea(r, c, cell));
      });
  }
}

}  // namespace

bool StyleOnly(const BasicExcelCell& cell) { return cell.GetXFormatIdx() != 0 || Merged(cell); }

SavePlan PlanSave(BasicExcel& book) {
  SavePlan plan;
  auto& objects = WorkbookInternals::Sheets(book);
  Workbook& globals = book.workbook_;
  globals.sst_.Clear();
  StringNumbering numbering(globals.sst_);
  book.worksheets_.assign(objects.size(), Worksheet());
  plan.sheets.resize(objects.size());

  BlockEncoder block(true);
  for (std::size_t s = 0; s < objects.size(); ++s) {
    Worksheet& sheet = book.worksheets_[s];
    SavePlan::Sheet& layout = plan.sheets[s];
    PlanSheet(sheet, *objects[s], s, layout);
    layout.xfCount = globals.XFs_.size();
    for (int first = 0; first < layout.rowsOut; first += kRowsPerBlock) {
      const std::size_t firstText = plan.texts.size();
      ScanRows(layout, first, std::min(first + kRowsPerBlock, layout.rowsOut), numbering,
               plan.texts, sheet.mergedCells_);
      TextCursor texts{plan.texts, firstText};
      BuildRowBlock(layout, first, texts, block);
      if (block.Empty()) continue;
      layout.blocks.emplace_back(block.BodySize(), block.DBCell().RecordSize());
    }
  }

  // With the shared strings all numbered, the globals have their size; each worksheet's
  // offsets follow from the sizes of the sheets before it and of its own blocks.
  plan.globalsSize = globals.RecordSize();
  std::uint64_t offset = plan.globalsSize;
  for (std::size_t s = 0; s < book.worksheets_.size(); ++s) {
    Worksheet& sheet = book.worksheets_[s];
    const SavePlan::Sheet& layout = plan.sheets[s];
    if (s < globals.boundSheets_.size())
      globals.boundSheets_[s].bofPosition = static_cast<std::uint32_t>(offset);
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
  plan.size = offset;
  return plan;
}

bool WorkbookInternals::Save(BasicExcel& book, ByteSink& sink) {
  const SavePlan plan = PlanSave(book);
  return plan.size <= kMaxStreamSize && sink.Begin(plan.size) && WriteSave(book, plan, sink);
}

}  // namespace YExcel
