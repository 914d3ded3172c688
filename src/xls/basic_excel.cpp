// BasicExcel: the workbook, its sheets, the compound file around the "Workbook" stream, and
// the conversion of the cell model to records before every save.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <unordered_map>

#include "platform/storage.h"
#include "platform/text.h"
#include "xls/record.h"
#include "xls/rk.h"
#include "xls/workbook_stream.h"

namespace YExcel {
namespace {

const OLECHAR* StreamName() {
  static const std::u16string name = u"Workbook";
  return reinterpret_cast<const OLECHAR*>(name.c_str());
}

std::u16string WidePath(const wchar_t* path) {
  return tessel::platform::to_utf16(path != nullptr ? path : L"");
}

// 8-bit paths are in the ANSI code page (UTF-8 on POSIX).
std::u16string NarrowPath(const char* path) {
  return tessel::platform::to_utf16(tessel::platform::from_ansi(path != nullptr ? path : ""));
}

bool FitsShortString(const char* name) { return std::strlen(name) <= kMaxShortString; }
bool FitsShortString(const wchar_t* name) {
  return tessel::platform::to_utf16(name).size() <= kMaxShortString;
}

template <class T>
struct ComRelease {
  void operator()(T* p) const {
    if (p != nullptr) p->Release();
  }
};
using StreamPtr = std::unique_ptr<IStream, ComRelease<IStream>>;

}  // namespace

// ---- Construction and copies ------------------------------------------------------------

BasicExcel::BasicExcel() = default;

BasicExcel::BasicExcel(const char* path) { Load(path); }

BasicExcel::BasicExcel(const BasicExcel& other)
    : workbook_(other.workbook_),
      worksheets_(other.worksheets_),
      file_(other.file_),
      yesheets_(other.yesheets_) {
  if (file_ != nullptr) file_->AddRef();
}

BasicExcel& BasicExcel::operator=(const BasicExcel& other) {
  if (this == &other) return *this;
  Close();
  workbook_ = other.workbook_;
  worksheets_ = other.worksheets_;
  yesheets_ = other.yesheets_;
  file_ = other.file_;
  if (file_ != nullptr) file_->AddRef();
  return *this;
}

BasicExcel::~BasicExcel() { Close(); }

void BasicExcel::Close() {
  if (file_ != nullptr) file_->Release();
  file_ = nullptr;
}

// ---- New, Load, Save ----------------------------------------------------------------------

void BasicExcel::New(int count) {
  workbook_ = Workbook();
  worksheets_.clear();
  workbook_.fonts_.resize(1);
  workbook_.XFs_.resize(21);
  workbook_.styles_.resize(6);
  workbook_.boundSheets_.resize(1);
  worksheets_.resize(1);
  UpdateYExcelWorksheet();
  for (int i = 1; i < count; ++i) {
    for (int n = GetTotalWorkSheets() + 1;; ++n) {
      const std::string name = "Sheet" + std::to_string(n);
      if (AddWorksheet(name.c_str(), -1) != nullptr) break;
    }
  }
}

bool BasicExcel::Load(const char* path) { return LoadFrom(NarrowPath(path)); }
bool BasicExcel::Load(const wchar_t* path) { return LoadFrom(WidePath(path)); }

bool BasicExcel::LoadFrom(const std::u16string& path) {
  Close();
  IStorage* storage = nullptr;
  if (FAILED(StgOpenStorage(reinterpret_cast<const OLECHAR*>(path.c_str()), nullptr,
                            STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage)) ||
      storage == nullptr)
    return false;
  file_ = storage;
  workbook_ = Workbook();
  worksheets_.clear();
  yesheets_.clear();

  // Read fills every byte, so the buffer is not zeroed first.
  std::unique_ptr<std::uint8_t[]> buffer;
  std::uint64_t size = 0;
  {
    IStream* raw = nullptr;
    if (FAILED(file_->OpenStream(StreamName(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                 &raw)) ||
        raw == nullptr)
      return false;
    StreamPtr stream(raw);
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
    size = stat.cbSize.QuadPart;
    if (size > 0xFFFFFFFFull) return false;
    buffer.reset(new std::uint8_t[static_cast<std::size_t>(size) + 1]);
    ULONG read = 0;
    if (size != 0 && (FAILED(stream->Read(buffer.get(), static_cast<ULONG>(size), &read)) ||
                      read != size))
      return false;
  }
  return ParseStream(buffer.get(), size);
}

bool BasicExcel::ParseStream(const std::uint8_t* data, std::uint64_t size) {
  workbook_ = Workbook();
  worksheets_.clear();
  yesheets_.clear();
  std::vector<std::vector<std::uint32_t>> cells;
  std::vector<CellExtent> extents;
  bool ok = false;
  try {
    if (ReadStream(data, size, workbook_, worksheets_, &cells, &extents) != 0) {
      loadStream_ = data;
      loadSize_ = size;
      loadCells_ = &cells;
      loadExtents_ = &extents;
      UpdateYExcelWorksheet();
      ok = true;
    }
  } catch (const FormatError&) {
  }
  loadStream_ = nullptr;
  loadSize_ = 0;
  loadCells_ = nullptr;
  loadExtents_ = nullptr;
  if (!ok) {
    workbook_ = Workbook();
    worksheets_.clear();
    yesheets_.clear();
  }
  return ok;
}

bool BasicExcel::Save() { return SaveTo(nullptr); }
bool BasicExcel::SaveAs(const char* path) {
  const std::u16string p = NarrowPath(path);
  return SaveTo(&p);
}
bool BasicExcel::SaveAs(const wchar_t* path) {
  const std::u16string p = WidePath(path);
  return SaveTo(&p);
}

bool BasicExcel::SaveTo(const std::u16string* path) {
  const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  if (path != nullptr) {
    Close();
    IStorage* storage = nullptr;
    if (FAILED(StgCreateDocfile(reinterpret_cast<const OLECHAR*>(path->c_str()),
                                STGM_CREATE | mode, 0, &storage)) ||
        storage == nullptr)
      return false;
    file_ = storage;
    IStream* raw = nullptr;
    if (FAILED(file_->CreateStream(StreamName(), STGM_CREATE | mode, 0, 0, &raw)) ||
        raw == nullptr)
      return false;
    raw->Release();
  }
  if (file_ == nullptr) return false;

  std::vector<std::uint8_t> buffer;
  if (!BuildStream(buffer) || buffer.size() > 0xFFFFFFFFull) return false;

  IStream* raw = nullptr;
  if (FAILED(file_->OpenStream(StreamName(), nullptr, mode, 0, &raw)) || raw == nullptr)
    return false;
  StreamPtr stream(raw);
  LARGE_INTEGER start{};
  ULARGE_INTEGER size{};
  size.QuadPart = buffer.size();
  ULONG written = 0;
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
      FAILED(stream->Write(buffer.data(), static_cast<ULONG>(buffer.size()), &written)) ||
      written != buffer.size() || FAILED(stream->SetSize(size)))
    return false;
  stream.reset();
  return SUCCEEDED(file_->Commit(STGC_DEFAULT));
}

bool BasicExcel::BuildStream(std::vector<std::uint8_t>& out) {
  UpdateWorksheets();
  const std::uint64_t size = YExcel::AdjustStreamPositions(workbook_, worksheets_);
  out.assign(static_cast<std::size_t>(size), 0);
  return Write(out.data()) == size;
}

// ---- Record layer entry points ------------------------------------------------------------

std::uint64_t BasicExcel::Read(const std::uint8_t* data, std::uint64_t size) {
  return ReadStream(data, size, workbook_, worksheets_);
}

std::uint64_t BasicExcel::Write(std::uint8_t* out) {
  return WriteStream(out, workbook_, worksheets_);
}

void BasicExcel::AdjustStreamPositions() {
  AdjustBoundSheetBOFPositions();
  AdjustDBCellPositions();
}

void BasicExcel::AdjustBoundSheetBOFPositions() {
  YExcel::AdjustBoundSheetBOFPositions(workbook_, worksheets_);
}

void BasicExcel::AdjustDBCellPositions() { YExcel::AdjustDBCellPositions(workbook_, worksheets_); }

// ---- Sheets -------------------------------------------------------------------------------

int BasicExcel::GetTotalWorkSheets() { return static_cast<int>(yesheets_.size()); }

BasicExcelWorksheet* BasicExcel::GetWorksheet(int position) {
  if (position < 0 || position >= GetTotalWorkSheets()) return nullptr;
  return yesheets_[position].get();
}

int BasicExcel::FindSheet(const char* name) const {
  if (name == nullptr) return -1;
  const auto& bound = workbook_.boundSheets_;
  for (std::size_t i = 0; i < bound.size(); ++i)
    if (!bound[i].name.IsWide() && bound[i].name.NarrowText() == name) return static_cast<int>(i);
  return -1;
}

int BasicExcel::FindSheet(const wchar_t* name) const {
  if (name == nullptr) return -1;
  const auto& bound = workbook_.boundSheets_;
  for (std::size_t i = 0; i < bound.size(); ++i)
    if (bound[i].name.IsWide() && bound[i].name.WideText() == name) return static_cast<int>(i);
  return -1;
}

BasicExcelWorksheet* BasicExcel::GetWorksheet(const char* name) {
  return GetWorksheet(FindSheet(name));
}
BasicExcelWorksheet* BasicExcel::GetWorksheet(const wchar_t* name) {
  return GetWorksheet(FindSheet(name));
}

BasicExcelWorksheet* BasicExcel::AddWorksheet(int position) {
  if (position < -1 || position > GetTotalWorkSheets()) return nullptr;
  for (int n = GetTotalWorkSheets() + 1;; ++n) {
    const std::string name = "Sheet" + std::to_string(n);
    if (BasicExcelWorksheet* sheet = AddWorksheet(name.c_str(), position)) return sheet;
  }
}

// The index of a new, unnamed sheet at `position` (-1: last), or -1 when out of range.
int BasicExcel::InsertSheet(int position) {
  if (position < -1 || position > GetTotalWorkSheets()) return -1;
  const int at = position == -1 ? GetTotalWorkSheets() : position;
  workbook_.boundSheets_.emplace(workbook_.boundSheets_.begin() + at);
  worksheets_.emplace(worksheets_.begin() + at);
  worksheets_[at].window2_.options &= static_cast<std::uint16_t>(~0x0200);
  yesheets_.emplace(yesheets_.begin() + at, std::make_shared<BasicExcelWorksheet>(this, at));
  for (std::size_t i = at + 1; i < yesheets_.size(); ++i) yesheets_[i]->index_ = static_cast<int>(i);
  return at;
}

BasicExcelWorksheet* BasicExcel::AddWorksheet(const char* name, int position) {
  if (name == nullptr || !FitsShortString(name) || FindSheet(name) >= 0) return nullptr;
  const int at = InsertSheet(position);
  if (at < 0) return nullptr;
  workbook_.boundSheets_[at].name.Set(name);
  return yesheets_[at].get();
}

BasicExcelWorksheet* BasicExcel::AddWorksheet(const wchar_t* name, int position) {
  if (name == nullptr || !FitsShortString(name) || FindSheet(name) >= 0) return nullptr;
  const int at = InsertSheet(position);
  if (at < 0) return nullptr;
  workbook_.boundSheets_[at].name.Set(name);
  return yesheets_[at].get();
}

bool BasicExcel::DeleteWorksheet(int position) {
  if (position < 0 || position >= GetTotalWorkSheets()) return false;
  workbook_.boundSheets_.erase(workbook_.boundSheets_.begin() + position);
  worksheets_.erase(worksheets_.begin() + position);
  yesheets_.erase(yesheets_.begin() + position);
  for (std::size_t i = position; i < yesheets_.size(); ++i) yesheets_[i]->index_ = static_cast<int>(i);
  return true;
}

bool BasicExcel::DeleteWorksheet(const char* name) { return DeleteWorksheet(FindSheet(name)); }
bool BasicExcel::DeleteWorksheet(const wchar_t* name) { return DeleteWorksheet(FindSheet(name)); }

char* BasicExcel::GetAnsiSheetName(int position) {
  if (position < 0 || position >= static_cast<int>(workbook_.boundSheets_.size())) return nullptr;
  auto& name = workbook_.boundSheets_[position].name;
  return name.IsWide() ? nullptr : name.Narrow();
}

wchar_t* BasicExcel::GetUnicodeSheetName(int position) {
  if (position < 0 || position >= static_cast<int>(workbook_.boundSheets_.size())) return nullptr;
  auto& name = workbook_.boundSheets_[position].name;
  return name.IsWide() ? name.Wide() : nullptr;
}

bool BasicExcel::GetSheetName(int position, char* buffer) {
  const char* name = GetAnsiSheetName(position);
  if (name == nullptr || buffer == nullptr) return false;
  std::strcpy(buffer, name);
  return true;
}

bool BasicExcel::GetSheetName(int position, wchar_t* buffer) {
  const wchar_t* name = GetUnicodeSheetName(position);
  if (name == nullptr || buffer == nullptr) return false;
  std::wcscpy(buffer, name);
  return true;
}

bool BasicExcel::RenameSheet(int position, const char* name) {
  if (position < 0 || position >= static_cast<int>(workbook_.boundSheets_.size())) return false;
  if (name == nullptr || !FitsShortString(name) || FindSheet(name) >= 0) return false;
  workbook_.boundSheets_[position].name.Set(name);
  return true;
}

bool BasicExcel::RenameSheet(int position, const wchar_t* name) {
  if (position < 0 || position >= static_cast<int>(workbook_.boundSheets_.size())) return false;
  if (name == nullptr || !FitsShortString(name) || FindSheet(name) >= 0) return false;
  workbook_.boundSheets_[position].name.Set(name);
  return true;
}

bool BasicExcel::RenameWorksheet(int position, const char* newName) {
  return RenameSheet(position, newName);
}
bool BasicExcel::RenameWorksheet(int position, const wchar_t* newName) {
  return RenameSheet(position, newName);
}
bool BasicExcel::RenameWorksheet(const char* oldName, const char* newName) {
  return RenameSheet(FindSheet(oldName), newName);
}
bool BasicExcel::RenameWorksheet(const wchar_t* oldName, const wchar_t* newName) {
  return RenameSheet(FindSheet(oldName), newName);
}

// ---- Records <-> worksheet objects --------------------------------------------------------

void BasicExcel::UpdateYExcelWorksheet() {
  yesheets_.clear();
  for (std::size_t i = 0; i < worksheets_.size(); ++i) {
    yesheets_.push_back(std::make_shared<BasicExcelWorksheet>(this, static_cast<int>(i)));
    yesheets_.back()->colInfos_ = worksheets_[i].colinfos_;
    // The cells now hold what the cell table held; saving rebuilds the table from them.
    std::vector<Worksheet::CellTable::RowBlock>().swap(worksheets_[i].cellTable_.rowBlocks_);
  }
}

namespace {

using RowBlock = Worksheet::CellTable::RowBlock;
using CellBlock = RowBlock::CellBlock;

bool InRKIntegerRange(int v) { return v >= kRKIntMin && v <= kRKIntMax; }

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

// A cell outside the grid is written when it has something to keep.
bool StyleOnly(const BasicExcelCell& cell) {
  return cell.GetXFormatIdx() != 0 || cell.GetMergedRows() > 1 || cell.GetMergedColumns() > 1;
}

CellBlock& AddCell(RowBlock& block, int type) {
  auto& cells = block.cellBlocks_;
  if (cells.size() == cells.capacity()) cells.reserve(cells.size() + 1000);
  cells.emplace_back();
  cells.back().SetType(type);
  return cells.back();
}

template <class R>
void Place(R* record, int row, int column, const BasicExcelCell& cell) {
  record->rowIndex = static_cast<std::uint16_t>(row);
  record->colIndex = static_cast<std::uint16_t>(column);
  record->xfIndex = static_cast<std::uint16_t>(cell.GetXFormatIdx());
}

}  // namespace

void BasicExcel::UpdateWorksheets() {
  workbook_.sst_.Clear();
  StringNumbering strings(workbook_.sst_);
  worksheets_.assign(yesheets_.size(), Worksheet());

  for (std::size_t s = 0; s < yesheets_.size(); ++s) {
    BasicExcelWorksheet& object = *yesheets_[s];
    Worksheet& sheet = worksheets_[s];
    const int R = object.rows_, C = object.columns_;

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
    const int rowsOut = lastRow + 1;

    sheet.index_.firstRow = 0;
    sheet.index_.lastRowPlus1 = static_cast<std::uint32_t>(rowsOut);
    sheet.dimensions_.firstUsedRow = 0;
    sheet.dimensions_.firstUsedColumn = 0;
    sheet.dimensions_.lastUsedRowPlus1 = static_cast<std::uint32_t>(rowsOut);
    sheet.dimensions_.lastUsedColumnPlus1 = static_cast<std::uint16_t>(lastColumn + 1);
    if (s > 0) sheet.window2_.options &= static_cast<std::uint16_t>(~0x0200);

    auto& blocks = sheet.cellTable_.rowBlocks_;
    blocks.resize(static_cast<std::size_t>((rowsOut + 31) / 32));
    for (int r = 0; r < rowsOut; ++r) {
      const bool inGrid = r < R;
      static const std::vector<BasicExcelCell> kNoCells;
      const auto& row = r < stored ? object.cells_[r] : kNoCells;
      int firstStyled = -1, lastStyled = -1;
      for (int c = inGrid ? C : 0; c < static_cast<int>(row.size()); ++c)
        if (StyleOnly(row[c])) {
          if (firstStyled < 0) firstStyled = c;
          lastStyled = c;
        }
      if (!inGrid && firstStyled < 0) continue;

      RowBlock& block = blocks[r / 32];
      if (r % 32 == 0 && inGrid)
        block.cellBlocks_.reserve(static_cast<std::size_t>(std::min(32, R - r)) * C);
      block.rows_.emplace_back();
      auto& rowRecord = block.rows_.back();
      rowRecord.rowIndex = static_cast<std::uint16_t>(r);
      rowRecord.firstCell = static_cast<std::uint16_t>(inGrid ? 0 : firstStyled);
      rowRecord.lastCellPlus1 = static_cast<std::uint16_t>(std::max(inGrid ? C : 0, lastStyled + 1));
      block.dbcell_.offsets.push_back(0);

      // Each cell's RK form, taken once: 1 integer, 2 double, 0 none. A row has at most 256.
      std::uint8_t rkKinds[256];
      for (int c = 0; c < (inGrid ? C : 0); ++c) {
        const BasicExcelCell& x = row[c];
        rkKinds[c] = x.type_ == BasicExcelCell::INT      ? (InRKIntegerRange(x.int_) ? 1 : 0)
                     : x.type_ == BasicExcelCell::DOUBLE ? (IsRKEligible(x.double_) ? 2 : 0)
                                                         : 0;
      }
      for (int c = 0; c < (inGrid ? C : 0);) {
        const BasicExcelCell& cell = row[c];
        const int type = cell.Type();
        // A run of cells of one kind that fit in RK form.
        const int kind = rkKinds[c];
        if (kind != 0) {
          int end = c + 1;
          while (end < C && rkKinds[end] == kind) ++end;
          auto encode = [&](const BasicExcelCell& x) {
            return kind == 1 ? EncodeRKInteger(x.int_) : EncodeRKDouble(x.double_);
          };
          if (end - c >= 2) {
            auto* m = AddCell(block, code::MULRK).As<records::MulRK>();
            m->rowIndex = static_cast<std::uint16_t>(r);
            m->firstColumn = static_cast<std::uint16_t>(c);
            m->lastColumn = static_cast<std::uint16_t>(end - 1);
            m->entries.reserve(end - c);
            for (int i = c; i < end; ++i)
              m->entries.push_back(
                  {static_cast<std::uint16_t>(row[i].GetXFormatIdx()), encode(row[i])});
          } else {
            auto* rk = AddCell(block, code::RK).As<records::RK>();
            Place(rk, r, c, cell);
            rk->value = encode(cell);
          }
          c = end;
          continue;
        }
        switch (type) {
          case BasicExcelCell::INT:
          case BasicExcelCell::DOUBLE: {
            auto* n = AddCell(block, code::NUMBER).As<records::Number>();
            Place(n, r, c, cell);
            n->value = type == BasicExcelCell::INT ? static_cast<double>(cell.int_) : cell.double_;
            break;
          }
          case BasicExcelCell::STRING:
          case BasicExcelCell::WSTRING: {
            auto* l = AddCell(block, code::LABELSST).As<records::LabelSST>();
            Place(l, r, c, cell);
            l->sstIndex = type == BasicExcelCell::STRING ? strings.Index(cell.GetString())
                                                         : strings.Index(cell.GetWString());
            break;
          }
          case BasicExcelCell::FORMULA: {
            CellBlock& b = AddCell(block, code::FORMULA);
            auto* f = b.As<records::Formula>();
            cell.get_formula(&b);
            Place(f, r, c, cell);
            break;
          }
          default: {
            auto* blank = AddCell(block, code::BLANK).As<records::Blank>();
            Place(blank, r, c, cell);
            break;
          }
        }
        ++c;
      }
      if (firstStyled >= 0)
        for (int c = firstStyled; c <= lastStyled; ++c)
          if (StyleOnly(row[c]))
            Place(AddCell(block, code::BLANK).As<records::Blank>(), r, c, row[c]);
    }
    // Rows past the grid without style-only cells leave their blocks empty.
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                [](const RowBlock& b) { return b.rows_.empty(); }),
                 blocks.end());
    sheet.index_.dbcellPositions.assign(blocks.size(), 0);

    // Merged areas, in row-major order, clipped to the grid of the format.
    for (int r = 0; r < stored; ++r) {
      const auto& row = object.cells_[r];
      for (std::size_t c = 0; c < row.size(); ++c) {
        const BasicExcelCell& cell = row[c];
        if (cell.GetMergedRows() <= 1 && cell.GetMergedColumns() <= 1) continue;
        records::MergedCell area;
        area.firstRow = static_cast<std::uint16_t>(r);
        area.firstColumn = static_cast<std::uint16_t>(c);
        const int lastRow = std::min(r + std::max<int>(cell.GetMergedRows(), 1) - 1, 65535);
        const int lastColumn =
            std::min(static_cast<int>(c) + std::max<int>(cell.GetMergedColumns(), 1) - 1, 255);
        area.lastRow = static_cast<std::uint16_t>(lastRow);
        area.lastColumn = static_cast<std::uint16_t>(lastColumn);
        sheet.mergedCells_.push_back(area);
      }
    }
  }
}

}  // namespace YExcel
