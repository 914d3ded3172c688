// The sheet loader: a worksheet's cells built from its cell records, read straight from the
// loaded stream where they are simple, and the parsing of a whole stream into the workbook.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <cwchar>
#include <new>
#include <optional>
#include <string>

#include "platform/text.h"
#include "xls/cells/cell_grid.h"
#include "xls/cells/cell_text.h"
#include "xls/records/cell_layouts.h"
#include "xls/records/piece_reader.h"
#include "xls/records/record.h"
#include "xls/records/shared_texts.h"
#include "xls/records/stream.h"
#include "xls/workbook_internals.h"

namespace YExcel {
namespace {

// Fills the grid from cell records, each given once to `apply` in stream order. Value records
// inside the grid store their cell; blank records store style-only cells, inside the grid or
// past it, without widening it.
class GridFiller {
public:
  GridFiller(CellGrid& grid, int rows, int columns, const Workbook::SharedStringTable& sst,
             bool freshTexts)
      : grid_(grid), rows_(rows), columns_(columns), sst_(sst), freshTexts_(freshTexts) {}
  GridFiller(const GridFiller&) = delete;
  GridFiller& operator=(const GridFiller&) = delete;

  void Number(int row, int column, int xf, double value) {
    Flush();
    if (BasicExcelCell* cell = At(row, column)) {
      CellAccess::SetDouble(*cell, value);
      cell->SetXFormatIdx(xf);
    }
  }
  void BoolErr(int row, int column, int xf, int value, int error) {
    Flush();
    if (BasicExcelCell* cell = At(row, column)) {
      CellAccess::SetBoolErr(*cell, static_cast<std::uint8_t>(value),
                             static_cast<std::uint8_t>(error));
      cell->SetXFormatIdx(xf);
    }
  }
  void RK(int row, int column, int xf, std::uint32_t value) {
    Flush();
    if (BasicExcelCell* cell = At(row, column)) {
      CellAccess::SetRK(*cell, value);
      cell->SetXFormatIdx(xf);
    }
  }
  // A shared-string cell, queued: the text blocks of a sheet's strings lie all over the loaded
  // texts, and asked for a few cells ahead they arrive while the cells before are set, instead
  // of one after another. Every other cell record first sets the queued cells, so that cells
  // are set in the records' order.
  void LabelSST(int row, int column, int xf, std::uint32_t index) {
    if (index < sst_.StringCount()) __builtin_prefetch(SharedTexts::Text(sst_, index));
    if (queued_ == kQueue) {
      // The oldest goes first, its block asked for kQueue cells ago.
      const Queued q = queue_[first_];
      queue_[first_] = {row, column, xf, index};
      first_ = (first_ + 1) % kQueue;
      SetLabelSST(q.row, q.column, q.xf, q.index);
      return;
    }
    queue_[(first_ + queued_++) % kQueue] = {row, column, xf, index};
  }
  // Sets the queued cells, oldest first; called again when the records end.
  void Flush() {
    for (; queued_ > 0; --queued_) {
      const Queued& q = queue_[first_];
      first_ = (first_ + 1) % kQueue;
      SetLabelSST(q.row, q.column, q.xf, q.index);
    }
  }
  void SetLabelSST(int row, int column, int xf, std::uint32_t index) {
    BasicExcelCell* cell = At(row, column);
    if (cell == nullptr) return;
    if (index < sst_.StringCount()) {
      if (SharedTexts::HasZero(sst_, index))
        CellAccess::ShareText(*cell, CutText(index), SharedTexts::Form(sst_, index));
      else
        CellAccess::ShareText(*cell, SharedTexts::Text(sst_, index), SharedTexts::Form(sst_, index),
                              freshTexts_);
    }
    cell->SetXFormatIdx(xf);
  }
  void Blank(int row, int column, int xf) {
    Flush();
    if (row < CellGrid::kMaxRows && column < CellGrid::kMaxColumns)
      grid_.Cell(row, column, columns_)->SetXFormatIdx(xf);
  }

  void Apply(int type, records::Record& record) {
    if (type != code::LABELSST) Flush();
    switch (type) {
      case code::NUMBER: {
        auto& r = static_cast<records::Number&>(record);
        Number(r.rowIndex, r.colIndex, r.xfIndex, r.value);
        break;
      }
      case code::BOOLERR: {
        auto& r = static_cast<records::BoolErr&>(record);
        BoolErr(r.rowIndex, r.colIndex, r.xfIndex, r.value, r.error);
        break;
      }
      case code::RK: {
        auto& r = static_cast<records::RK&>(record);
        RK(r.rowIndex, r.colIndex, r.xfIndex, r.value);
        break;
      }
      case code::MULRK: {
        auto& r = static_cast<records::MulRK&>(record);
        for (std::size_t i = 0; i < r.entries.size(); ++i) {
          BasicExcelCell* cell = At(r.rowIndex, static_cast<int>(r.firstColumn + i));
          if (cell == nullptr) break;
          CellAccess::SetRK(*cell, r.entries[i].value);
          cell->SetXFormatIdx(r.entries[i].xfIndex);
        }
        break;
      }
      case code::MULBLANK: {
        auto& r = static_cast<records::MulBlank&>(record);
        const std::size_t end = std::min<std::size_t>(r.firstColumn + r.xfIndices.size(),
                                                      CellGrid::kMaxColumns);
        for (std::size_t column = r.firstColumn; column < end; ++column)
          Blank(r.rowIndex, static_cast<int>(column), r.xfIndices[column - r.firstColumn]);
        break;
      }
      case code::LABELSST: {
        auto& r = static_cast<records::LabelSST&>(record);
        LabelSST(r.rowIndex, r.colIndex, r.xfIndex, r.sstIndex);
        break;
      }
      case code::FORMULA: {
        auto& r = static_cast<records::Formula&>(record);
        if (BasicExcelCell* cell = At(r.rowIndex, r.colIndex)) {
          cell->SetFormula(r);
          cell->SetXFormatIdx(r.xfIndex);
        }
        break;
      }
      case code::BLANK: {
        auto& r = static_cast<records::Blank&>(record);
        Blank(r.rowIndex, r.colIndex, r.xfIndex);
        break;
      }
      case code::LABEL:
      case code::RSTRING: {
        auto& r = static_cast<records::Label&>(record);
        if (BasicExcelCell* cell = At(r.rowIndex, r.colIndex)) {
          TextForm form = kNarrowText;
          CellText* text = r.wide ? WideText(r.units, form) : NarrowText(r.narrow);
          CellAccess::ShareText(*cell, text, form);
          text->Release();
          cell->SetXFormatIdx(r.xfIndex);
        }
        break;
      }
      default: break;
    }
  }

private:
  // A value record's cell: inside the grid only. Records come a row at a time, so the row of
  // the last one is kept at hand.
  BasicExcelCell* At(int row, int column) {
    if (row == lastRow_ && static_cast<unsigned>(column - lastFirst_) < lastCount_)
      return lastRun_ + (column - lastFirst_);
    if (row >= rows_ || column >= columns_) return nullptr;
    BasicExcelCell* cell = grid_.Cell(row, column, columns_);
    // A row's run never moves nor changes once stored.
    if (const CellGrid::RowView r = grid_.RowAt(row)) {
      lastRow_ = row;
      lastRun_ = r->run;
      lastFirst_ = r->first;
      lastCount_ = r->count;
    }
    return cell;
  }

  // A text block, referenced once. Cell texts end at their first zero character, as the C
  // strings of the setters do.
  static CellText* WideText(std::u16string_view units, TextForm& form) {
    units = units.substr(0, units.find(u'\0'));
    form = Utf16FormOf(units);
    return CellText::Make(units.data(), units.size());
  }
  static CellText* NarrowText(std::string_view narrow) {
    return CellText::Make(narrow.data(), std::min(narrow.size(), narrow.find('\0')));
  }

  // The text before the zero of a shared string that holds one, made on its first use.
  CellText* CutText(std::uint32_t index) {
    if (texts_.empty()) texts_.resize(sst_.StringCount());
    CellText*& text = texts_[index];
    if (text == nullptr) {
      TextForm form;
      text = sst_.IsWide(index) ? WideText(sst_.Units(index), form) : NarrowText(sst_.Narrow(index));
    }
    return text;
  }

  CellGrid& grid_;
  const int rows_, columns_;
  const Workbook::SharedStringTable& sst_;
  const bool freshTexts_;
  struct Queued {
    int row, column, xf;
    std::uint32_t index;
  };
  static constexpr std::size_t kQueue = 16;
  Queued queue_[kQueue];
  std::size_t first_ = 0, queued_ = 0;
  int lastRow_ = -1;
  BasicExcelCell* lastRun_ = nullptr;
  unsigned lastFirst_ = 0, lastCount_ = 0;
  // One reference to each block made, dropped when the sheet is filled.
  struct Texts : std::vector<CellText*> {
    ~Texts() {
      for (CellText* text : *this)
        if (text != nullptr) text->Release();
    }
  } texts_;
};

// One record of each cell kind, reused for every record read straight from the stream.
struct Scratch {
  records::Blank blank;
  records::BoolErr boolErr;
  records::LabelSST labelSST;
  records::MulBlank mulBlank;
  records::MulRK mulRK;
  records::Number number;
  records::RK rk;
  records::Formula formula;
  records::Label label{code::LABEL};
  records::Label rstring{code::RSTRING};

  records::Record* For(std::uint16_t type) {
    switch (type) {
      case code::BLANK: return &blank;
      case code::BOOLERR: return &boolErr;
      case code::LABELSST: return &labelSST;
      case code::MULBLANK: return &mulBlank;
      case code::MULRK: return &mulRK;
      case code::NUMBER: return &number;
      case code::RK: return &rk;
      case code::FORMULA: return &formula;
      case code::LABEL: return &label;
      case code::RSTRING: return &rstring;
      default: return nullptr;
    }
  }
};

// The fixed-size cell records straight from the stream, with the bounds their decoders
// check; false for the other kinds and for a record that CONTINUE records extend, which go
// through the record classes. The reader has checked that the record lies in the stream.
bool ApplyInPlace(GridFiller& filler, const std::uint8_t* p, std::size_t left) {
  const std::uint16_t type = get16(p);
  const std::size_t size = get16(p + 2);
  if (left - 4 - size >= 4 && get16(p + 4 + size) == code::CONTINUE) return false;
  const std::uint8_t* d = p + 4;
  auto need = [size](std::size_t n) {
    if (size < n) throw FormatError("read past the end of a record");
  };
  switch (type) {
    case code::NUMBER: {
      need(layout::Number::kData);
      layout::ValueCell<double> f;
      layout::Number::Get(d, f);
      filler.Number(f.rowIndex, f.colIndex, f.xfIndex, f.value);
      return true;
    }
    case code::RK: {
      need(layout::RK::kData);
      layout::ValueCell<std::uint32_t> f;
      layout::RK::Get(d, f);
      filler.RK(f.rowIndex, f.colIndex, f.xfIndex, f.value);
      return true;
    }
    case code::LABELSST: {
      need(layout::LabelSST::kData);
      layout::LabelSSTCell f;
      layout::LabelSST::Get(d, f);
      filler.LabelSST(f.rowIndex, f.colIndex, f.xfIndex, f.sstIndex);
      return true;
    }
    case code::BOOLERR: {
      need(layout::BoolErr::kData);
      layout::BoolErrCell f;
      layout::BoolErr::Get(d, f);
      filler.BoolErr(f.rowIndex, f.colIndex, f.xfIndex, f.value, f.error);
      return true;
    }
    case code::BLANK: {
      need(layout::Blank::kData);
      layout::CellFields f;
      layout::Blank::Get(d, f);
      filler.Blank(f.rowIndex, f.colIndex, f.xfIndex);
      return true;
    }
    default: return false;
  }
}

// The grid that FillCells makes for an extent: its rows and columns (records may name columns
// past 255; the grid holds 256), and whether its rows are stored whole, as they are for a
// sheet whose value records fill at least half of it.
struct GridShape {
  int rows, columns;
  bool dense;
  std::uint64_t area;
};

GridShape ShapeOf(const CellExtent& extent) {
  const int maxColumn = std::min(extent.maxColumn, CellGrid::kMaxColumns - 1);
  GridShape shape;
  shape.rows = extent.maxRow < 0 ? 1 : extent.maxRow + 1;
  shape.columns = maxColumn < 0 ? 1 : maxColumn + 1;
  shape.area = static_cast<std::uint64_t>(shape.rows) * shape.columns;
  shape.dense = 2 * extent.cells >= shape.area;
  return shape;
}

// An emptied grid ready for the cells of `shape`.
void Prepare(CellGrid& grid, const GridShape& shape) {
  grid.Reset(shape.dense);
  if (shape.dense) grid.Expect(static_cast<std::size_t>(shape.area) * sizeof(BasicExcelCell));
}

// The cell records in [begin, end) of the stream into the grid.
void FillRun(GridFiller& filler, Scratch& scratch, const std::uint8_t* stream, std::size_t size,
             std::uint32_t begin, std::uint32_t end) {
  for (std::uint32_t at = begin; at < end; at += SkipCell(stream + at, size - at)) {
    if (ApplyInPlace(filler, stream + at, size - at)) continue;
    const std::uint16_t type = get16(stream + at);
    records::Record* r = scratch.For(type);
    r->Read(stream + at, size - at);
    filler.Apply(type, *r);
  }
}

// The extent of the value records in a record model's cell table.
CellExtent ExtentOf(Worksheet& sheet) {
  CellExtent extent;
  auto extend = [&](int row, int column, std::uint32_t cells) {
    extent.maxRow = std::max(extent.maxRow, row);
    extent.maxColumn = std::max(extent.maxColumn, column);
    extent.cells += cells;
  };
  for (auto& block : sheet.cellTable_.rowBlocks_)
    for (auto& handle : block.cellBlocks_) {
      records::Record* r = handle.Get();
      if (r == nullptr) continue;
      switch (handle.Type()) {
        case code::MULRK: {
          auto* m = handle.As<records::MulRK>();
          extend(m->rowIndex, m->lastColumn, static_cast<std::uint32_t>(m->entries.size()));
          break;
        }
        case code::FORMULA: {
          auto* f = handle.As<records::Formula>();
          extend(f->rowIndex, f->colIndex, 1);
          break;
        }
        case code::NUMBER: case code::BOOLERR: case code::RK: case code::LABELSST: {
          auto* c = static_cast<records::CellRecord*>(r);
          extend(c->rowIndex, c->colIndex, 1);
          break;
        }
        default: break;
      }
    }
  return extent;
}

}  // namespace

void WorkbookInternals::FillCells(BasicExcelWorksheet& sheet, const SheetSource& source) {
  const GridShape shape = ShapeOf(source.extent);
  const int rows = shape.rows, columns = shape.columns;
  sheet.rows_ = rows;
  sheet.columns_ = columns;
  EarlyCells* early = source.early;
  if (early != nullptr && early->grid && early->rows == rows && early->columns == columns &&
      early->dense == shape.dense) {
    // Built already, exactly as below: the same grid filled from the same records in order.
    sheet.grid_ = std::move(early->grid);
  } else {
    if (early != nullptr) early->grid.reset();
    if (!sheet.grid_) sheet.grid_ = std::make_unique<CellGrid>();
    Prepare(*sheet.grid_, shape);
    static const Workbook::SharedStringTable kNoStrings;
    BasicExcel* book = sheet.Owner();
    GridFiller filler(*sheet.grid_, rows, columns,
                      book != nullptr ? book->workbook_.sst_ : kNoStrings, source.freshTexts);
    if (source.spans != nullptr) {
      Scratch scratch;
      const std::vector<std::uint32_t>& spans = *source.spans;
      for (std::size_t i = 0; i + 1 < spans.size(); i += 2)
        FillRun(filler, scratch, source.stream, source.size, spans[i], spans[i + 1]);
    } else if (source.records != nullptr) {
      for (auto& block : source.records->cellTable_.rowBlocks_)
        for (auto& handle : block.cellBlocks_)
          if (records::Record* r = handle.Get()) filler.Apply(handle.Type(), *r);
    }
    filler.Flush();
  }
  CellGrid& grid = *sheet.grid_;
  grid.Settle();

  // A merged area marks its corner: a grid cell, or a style-only cell stored past the grid.
  if (source.records == nullptr) return;
  for (const auto& area : source.records->mergedCells_) {
    if (area.lastRow < area.firstRow || area.lastColumn < area.firstColumn) continue;
    if (area.firstColumn >= CellGrid::kMaxColumns) continue;
    BasicExcelCell* corner = area.firstRow < rows && area.firstColumn < columns
                                 ? grid.Cell(area.firstRow, area.firstColumn, columns)
                                 : grid.Find(area.firstRow, area.firstColumn);
    if (corner == nullptr) continue;
    corner->SetMergedRows(static_cast<unsigned short>(area.lastRow - area.firstRow + 1));
    corner->SetMergedColumns(static_cast<unsigned short>(area.lastColumn - area.firstColumn + 1));
  }
}

void BasicExcelWorksheet::UpdateCells() {
  BasicExcel* book = Owner();
  SheetSource source;
  if (book != nullptr && index_ >= 0 && static_cast<std::size_t>(index_) < book->worksheets_.size()) {
    source.records = &book->worksheets_[index_];
    source.extent = ExtentOf(*source.records);
  }
  WorkbookInternals::FillCells(*this, source);
}

// ---- The whole stream ---------------------------------------------------------------------

void WorkbookInternals::Empty(BasicExcel& book) {
  Renew(book);
  book.workbook_ = Workbook();
  book.worksheets_.clear();
  book.yesheets_.clear();
}

namespace {

// A whole stream in place.
struct InPlace final : StreamFill {
  explicit InPlace(const std::uint8_t* stream) : data(stream) {}
  const std::uint8_t* Need(std::uint64_t begin, std::uint64_t) override { return data + begin; }
  void ReadOnce(std::uint64_t) override {}
  void EndReadOnce(std::uint64_t) override {}
  void Done(std::uint64_t, std::uint64_t) override {}
  const std::uint8_t* data;
};

// Where the worksheet at `pos` probably ends: the next sheet's offset that the globals give,
// else the stream's end.
std::uint64_t LikelyEnd(const Workbook& globals, std::uint64_t pos, std::uint64_t size) {
  std::uint64_t end = size;
  for (const auto& b : globals.boundSheets_)
    if (b.bofPosition > pos && b.bofPosition < end) end = b.bofPosition;
  return end;
}

// A worksheet's cells built on the first pass over its records, for the grid that its
// DIMENSIONS record promises, so that each record is read once while its bytes are at hand;
// FillCells keeps them only if the records' own extent gives that same grid (a sheet that
// is sparse after all gets another one). Nothing is built for a promise of more cells than
// the sheet's bytes could name.
class EarlyFill final : public CellRuns {
public:
  // The sheet being read is the last of `sheets` by the time its cells are found.
  EarlyFill(const Workbook::SharedStringTable& sst, const std::vector<Worksheet>& sheets,
            const std::uint8_t* stream, std::size_t size)
      : sst_(sst), sheets_(sheets), stream_(stream), size_(size) {}

  void Found(std::uint32_t begin, std::uint32_t end) override {
    if (!started_) Start();
    if (filler_) FillRun(*filler_, scratch_, stream_, size_, begin, end);
  }
  // Whatever was built, for FillCells.
  EarlyCells& Cells() {
    if (filler_) filler_->Flush();
    filler_.reset();
    return cells_;
  }

private:
  void Start() {
    started_ = true;
    const Worksheet::Dimensions& d = sheets_.back().dimensions_;
    if (d.lastUsedRowPlus1 == 0 || d.lastUsedRowPlus1 > static_cast<std::uint32_t>(CellGrid::kMaxRows) ||
        d.lastUsedColumnPlus1 == 0)
      return;
    CellExtent promised;
    promised.maxRow = static_cast<int>(d.lastUsedRowPlus1) - 1;
    promised.maxColumn = d.lastUsedColumnPlus1 - 1;
    promised.cells = static_cast<std::uint64_t>(d.lastUsedRowPlus1) * d.lastUsedColumnPlus1;
    const GridShape shape = ShapeOf(promised);  // dense: every cell promised
    // A cell record names at most one cell per 6 bytes (a MULRK's), and a dense grid holds
    // at most twice its cells.
    if (shape.area > size_ / 3) return;
    cells_.grid = std::make_unique<CellGrid>();
    Prepare(*cells_.grid, shape);
    cells_.rows = shape.rows;
    cells_.columns = shape.columns;
    cells_.dense = shape.dense;
    filler_.emplace(*cells_.grid, shape.rows, shape.columns, sst_, true);
  }

  const Workbook::SharedStringTable& sst_;
  const std::vector<Worksheet>& sheets_;
  const std::uint8_t* stream_;
  const std::size_t size_;
  bool started_ = false;
  EarlyCells cells_;
  Scratch scratch_;
  std::optional<GridFiller> filler_;
};

}  // namespace

bool WorkbookInternals::Parse(BasicExcel& book, const std::uint8_t* data, std::uint64_t size,
                              StreamFill* fill, records::SharedStringTable* sst,
                              const GlobalsScan* scanned) {
  auto clear = [&] { Empty(book); };
  clear();
  try {
    // A stream given whole is read the way a loaded one is.
    InPlace inPlace(data);
    records::SharedStringTable own;
    GlobalsScan scan;
    if (fill == nullptr) {
      fill = &inPlace;
      if (size >= 4) scan = DecodeGlobalsSST(data, size, inPlace, own);
      sst = &own;
    } else if (scanned != nullptr) {
      scan = *scanned;
    }
    if (scan.sstAt >= 0 && sst != nullptr) {
      book.workbook_.sst_ = std::move(*sst);
      SharedTexts::MarkDecoded(book.workbook_.sst_, data + scan.sstAt);
    }
    std::vector<std::vector<std::uint32_t>> cells;
    std::vector<CellExtent> extents;
    std::vector<std::uint32_t> positions;
    EarlyCells* early = nullptr;  // the cells the sheet being built already has, if any
    auto build = [&](const std::uint8_t* stream, std::uint64_t bytes, std::size_t i) {
      Worksheet& records = book.worksheets_[i];
      auto sheet = std::make_shared<BasicExcelWorksheet>(&book, static_cast<int>(i));
      SheetSource source;
      source.records = &records;
      source.stream = stream;
      source.size = static_cast<std::size_t>(bytes);
      source.spans = &cells[i];
      source.extent = extents[i];
      source.freshTexts = true;
      source.early = early;
      FillCells(*sheet, source);
      sheet->colInfos_ = records.colinfos_;
      // The cell table stays empty (its records went to the cells), as saving rebuilds it from
      // them; nor are the sheet's cell spans needed any more: their room goes to the next's.
      std::vector<std::uint32_t>().swap(cells[i]);
      book.yesheets_.push_back(std::move(sheet));
    };

    if (scan.end == 0) {
      // The globals could not be walked ahead: the whole stream in place, read as it comes.
      fill->Need(0, size);
      if (ReadStream(data, size, book.workbook_, book.worksheets_, &cells, &extents) == 0) {
        clear();
        return false;
      }
      SharedTexts::MarkDecoded(book.workbook_.sst_, nullptr);
      for (std::size_t i = 0; i < book.worksheets_.size(); ++i) {
        const std::uint64_t read = cells[i].empty() ? 0 : cells[i].back();
        build(data, size, i);
        if (read != 0) fill->Done(0, read);
      }
      return true;
    }

    // The globals are in place; then each substream is asked for whole and read, and a
    // worksheet's cells are built before the next one comes.
    std::uint64_t pos = ReadSubstream(data, scan.end, 0, data, book.workbook_, book.worksheets_,
                                      positions, &cells, &extents);
    SharedTexts::MarkDecoded(book.workbook_.sst_, nullptr);
    fill->Substreams(pos);
    while (size - pos >= 4 && get16(fill->Need(pos, pos + 4)) == code::BOF) {
      std::uint64_t want = LikelyEnd(book.workbook_, pos, size) - pos;
      const std::size_t sheets = book.worksheets_.size(), spans = cells.size(),
                        measured = extents.size(), placed = positions.size();
      for (;;) {
        const std::uint8_t* stream = fill->Need(pos, pos + want);
        try {
          EarlyFill first(book.workbook_.sst_, book.worksheets_, stream,
                          static_cast<std::size_t>(want));
          const std::uint64_t read =
              ReadSubstream(stream, want, pos, stream, book.workbook_, book.worksheets_,
                            positions, &cells, &extents, &first);
          early = &first.Cells();
          if (book.worksheets_.size() > sheets) build(stream, want, sheets);
          early = nullptr;
          pos += read;
          break;
        } catch (const FormatError&) {
          early = nullptr;
          // It may only have run past what was asked for: ask for more, and read it again.
          if (want == size - pos) throw;
          book.worksheets_.resize(sheets);
          cells.resize(spans);
          extents.resize(measured);
          positions.resize(placed);
          want = std::min(size - pos, 2 * want);
        }
      }
    }
    AlignBoundSheets(book.workbook_, book.worksheets_, positions);
    return true;
  } catch (const FormatError&) {
  } catch (const std::bad_alloc&) {
    // Nothing half-built stays: the workbook is left empty, as for a malformed stream.
  } catch (...) {
    clear();  // the fill's own failure, for its caller
    throw;
  }
  clear();
  return false;
}

}  // namespace YExcel
