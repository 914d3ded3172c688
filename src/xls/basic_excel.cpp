// BasicExcel: the workbook, its sheets, the compound file around the "Workbook" stream, and
// the conversion of the cell model to records before every save.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/anon_memory.h"
#include "platform/storage.h"
#include "platform/text.h"
#include "xls/byte_sink.h"
#include "xls/record.h"
#include "xls/workbook_stream.h"

namespace YExcel {
namespace {

// The string is static because callers get a bare pointer into it. The cast relies on OLECHAR
// being a 16-bit unit, as char16_t is.
const OLECHAR* StreamName() {
  static const std::u16string name = u"Workbook";
  return reinterpret_cast<const OLECHAR*>(name.c_str());
}

// A null path becomes an empty one, since a std::wstring must not be built from a null pointer.
std::u16string WidePath(const wchar_t* path) {
  return tessel::platform::to_utf16(path != nullptr ? path : L"");
}

// 8-bit paths are in the ANSI code page (UTF-8 on POSIX).
std::u16string NarrowPath(const char* path) {
  return tessel::platform::to_utf16(tessel::platform::from_ansi(path != nullptr ? path : ""));
}

// Bytes are counted for an 8-bit name and UTF-16 units for a wide one, so a character outside the
// basic plane counts as two there. name must not be null; callers test that first.
bool FitsShortString(const char* name) { return std::strlen(name) <= kMaxShortString; }
bool FitsShortString(const wchar_t* name) {
  return tessel::platform::to_utf16(name).size() <= kMaxShortString;
}

// Lets a unique_ptr hold one COM reference, so that early returns in loading and saving still
// release the stream.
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

// The result of Load is not passed on; after a failed load GetTotalWorkSheets() is 0.
BasicExcel::BasicExcel(const char* path) { Load(path); }

// Both workbooks refer to the same open storage afterwards. The added reference balances the
// Release in each one's Close.
BasicExcel::BasicExcel(const BasicExcel& other)
    : workbook_(other.workbook_),
      worksheets_(other.worksheets_),
      file_(other.file_),
      yesheets_(other.yesheets_) {
  if (file_ != nullptr) file_->AddRef();
}

BasicExcel& BasicExcel::operator=(const BasicExcel& other) {
  // Without this test Close would drop the storage of other as well, and the file would be lost on
  // self-assignment.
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

// Gives up the storage only; the sheets and cells stay in memory. Afterwards Save returns false
// until a Load or SaveAs opens a storage again.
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
  // boundSheets_ and worksheets_ run in parallel, one entry per sheet, so both get their first
  // entry here. A count below 1 therefore still leaves one sheet.
  workbook_.boundSheets_.resize(1);
  worksheets_.resize(1);
  UpdateYExcelWorksheet();
  for (int i = 1; i < count; ++i) {
    // Numbering starts after the present total and moves on while a name is taken: with count 3
    // the added sheets are "Sheet2" and "Sheet3".
    for (int n = GetTotalWorkSheets() + 1;; ++n) {
      const std::string name = "Sheet" + std::to_string(n);
      if (AddWorksheet(name.c_str(), -1) != nullptr) break;
    }
  }
}

bool BasicExcel::Load(const char* path) { return LoadFrom(NarrowPath(path)); }
bool BasicExcel::Load(const wchar_t* path) { return LoadFrom(WidePath(path)); }

bool BasicExcel::LoadFrom(const std::u16string& path) {
  // The storage is opened for exclusive use, so one still held here would block loading the same
  // path again. If the open fails, the old cells are still there but the file is closed.
  Close();
  IStorage* storage = nullptr;
  if (FAILED(StgOpenStorage(reinterpret_cast<const OLECHAR*>(path.c_str()), nullptr,
                            STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage)) ||
      storage == nullptr)
    return false;
  // Kept open after loading, so that Save can write back into the same file. From here on the old
  // contents are gone, even if a later step fails.
  file_ = storage;
  workbook_ = Workbook();
  worksheets_.clear();
  yesheets_.clear();

  // The whole stream at once, in memory of its own: a large stream fills it with few page
  // faults, and it goes back to the system as soon as the cells are built.
  tessel::platform::AnonymousMemory buffer;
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
    // IStream::Read takes its length as a 32-bit ULONG, so a larger stream could not be read in
    // the single call below.
    if (size > 0xFFFFFFFFull) return false;
    // The extra byte keeps the request above zero when the stream is empty.
    if (!buffer.map(static_cast<std::size_t>(size) + 1)) return false;
    buffer.prefer_large_pages();
    ULONG read = 0;
    // A short read counts as a failure even when the call itself succeeds; the parser would
    // otherwise run into bytes that were never filled.
    if (size != 0 && (FAILED(stream->Read(buffer.data(), static_cast<ULONG>(size), &read)) ||
                      read != size))
      return false;
  }
  return ParseStream(static_cast<const std::uint8_t*>(buffer.data()), size);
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
      // These four members lend the raw stream and the cell positions to the sheets built by
      // UpdateYExcelWorksheet. They point at the caller's buffer and at locals of this method, so
      // they are cleared below, before either goes away.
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
  // A FormatError can come after some sheets were read. Emptying everything means a failed parse
  // leaves no half-built workbook.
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

// A null path writes to the storage that is already open; otherwise a new file is created,
// replacing one of that name, and becomes the file later Save calls write to.
bool BasicExcel::SaveTo(const std::u16string* path) {
  const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  if (path != nullptr) {
    // Has to come before the create call: saving under the name of the file now open would meet
    // its own exclusive lock.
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
    // The new stream is let go at once because the code below opens it again, exclusively, the
    // same way for both kinds of save.
    raw->Release();
  }
  if (file_ == nullptr) return false;

  IStream* raw = nullptr;
  if (FAILED(file_->OpenStream(StreamName(), nullptr, mode, 0, &raw)) || raw == nullptr)
    return false;
  StreamPtr stream(raw);
  // The records go into the stream as they are made: a save holds no copy of the stream.
  StreamSink sink(stream.get());
  // The order matters: the stream is committed, then released, and the storage is committed last
  // so that it takes in the finished stream.
  if (!SaveStream(sink) || FAILED(stream->Commit(STGC_DEFAULT))) return false;
  stream.reset();
  return SUCCEEDED(file_->Commit(STGC_DEFAULT));
}

// ---- Record layer entry points ------------------------------------------------------------

std::uint64_t BasicExcel::Read(const std::uint8_t* data, std::uint64_t size) {
  // Only the record structures are filled. Unlike ParseStream this neither rebuilds the worksheet
  // objects nor catches a FormatError.
  return ReadStream(data, size, workbook_, worksheets_);
}

// No size comes with out, so the caller must provide room for the whole stream.
std::uint64_t BasicExcel::Write(std::uint8_t* out) {
  return WriteStream(out, workbook_, worksheets_);
}

void BasicExcel::AdjustStreamPositions() {
  AdjustBoundSheetBOFPositions();
  AdjustDBCellPositions();
}

void BasicExcel::AdjustBoundSheetBOFPositions() {
  // The YExcel:: prefix is needed: inside the class the member of the same name hides the free
  // function.
  YExcel::AdjustBoundSheetBOFPositions(workbook_, worksheets_);
}

void BasicExcel::AdjustDBCellPositions() { YExcel::AdjustDBCellPositions(workbook_, worksheets_); }

// ---- Sheets -------------------------------------------------------------------------------

int BasicExcel::GetTotalWorkSheets() { return static_cast<int>(yesheets_.size()); }

// The workbook keeps ownership. New, Load and deleting the sheet make it let go of the object, so
// callers should not hold the pointer across them.
BasicExcelWorksheet* BasicExcel::GetWorksheet(int position) {
  if (position < 0 || position >= GetTotalWorkSheets()) return nullptr;
  return yesheets_[position].get();
}

// Matches exactly, case included, and looks only at names stored as 8-bit text; the wide overload
// looks only at wide ones. The index also serves for worksheets_ and yesheets_, and the -1 for no
// match is refused by the methods that take a position.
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
  // The range is tested before the loop because AddWorksheet also returns nullptr for a bad
  // position, and the loop would then try names forever.
  if (position < -1 || position > GetTotalWorkSheets()) return nullptr;
  for (int n = GetTotalWorkSheets() + 1;; ++n) {
    const std::string name = "Sheet" + std::to_string(n);
    if (BasicExcelWorksheet* sheet = AddWorksheet(name.c_str(), position)) return sheet;
  }
}

// The index of a new, unnamed sheet at `position` (-1: last), or -1 when out of range.
int BasicExcel::InsertSheet(int position) {
  if (position < -1 || position > GetTotalWorkSheets()) return -1;
  // The three vectors must gain their entry at the same place, or sheet names and contents would
  // no longer belong together. A position equal to the sheet count means the same as -1.
  const int at = position == -1 ? GetTotalWorkSheets() : position;
  workbook_.boundSheets_.emplace(workbook_.boundSheets_.begin() + at);
  worksheets_.emplace(worksheets_.begin() + at);
  worksheets_[at].window2_.options &= static_cast<std::uint16_t>(~0x0200);
  yesheets_.emplace(yesheets_.begin() + at, std::make_shared<BasicExcelWorksheet>(this, at));
  // Sheets behind the new one have moved up and find their records through index_: inserting at 1
  // among three sheets turns the old 1 and 2 into 2 and 3.
  for (std::size_t i = at + 1; i < yesheets_.size(); ++i) yesheets_[i]->index_ = static_cast<int>(i);
  return at;
}

BasicExcelWorksheet* BasicExcel::AddWorksheet(const char* name, int position) {
  // The name is checked before anything is inserted, so a refused name leaves no unnamed sheet
  // behind.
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
  // Sheets behind the gap move down: deleting 1 of four turns the old 2 and 3 into 1 and 2.
  for (std::size_t i = position; i < yesheets_.size(); ++i) yesheets_[i]->index_ = static_cast<int>(i);
  return true;
}

bool BasicExcel::DeleteWorksheet(const char* name) { return DeleteWorksheet(FindSheet(name)); }
bool BasicExcel::DeleteWorksheet(const wchar_t* name) { return DeleteWorksheet(FindSheet(name)); }

// A wide name gives nullptr just as a bad position does, so a caller who does not know the kind
// asks GetUnicodeSheetName as well.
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

// The buffer must hold the name and its terminator, as no size is passed. It is untouched when the
// result is false.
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
  // The sheet's own present name counts as taken too, so renaming a sheet to what it is already
  // called returns false.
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
// An old name that is not found becomes position -1, which RenameSheet refuses.
bool BasicExcel::RenameWorksheet(const char* oldName, const char* newName) {
  return RenameSheet(FindSheet(oldName), newName);
}
bool BasicExcel::RenameWorksheet(const wchar_t* oldName, const wchar_t* newName) {
  return RenameSheet(FindSheet(oldName), newName);
}

// ---- Records <-> worksheet objects --------------------------------------------------------

void BasicExcel::UpdateYExcelWorksheet() {
  // Every worksheet object is replaced, so pointers obtained from GetWorksheet before this are
  // stale.
  yesheets_.clear();
  for (std::size_t i = 0; i < worksheets_.size(); ++i) {
    // The sheet has to be built before its row blocks are freed below, since its cells come from
    // them.
    yesheets_.push_back(std::make_shared<BasicExcelWorksheet>(this, static_cast<int>(i)));
    yesheets_.back()->colInfos_ = worksheets_[i].colinfos_;
    // The cells now hold what the cell table held; saving rebuilds the table from them.
    std::vector<Worksheet::CellTable::RowBlock>().swap(worksheets_[i].cellTable_.rowBlocks_);
  }
}

}  // namespace YExcel
