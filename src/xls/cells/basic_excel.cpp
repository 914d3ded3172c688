// BasicExcel: the workbook and its sheets: making, adding, finding, renaming and deleting them.
// Its file is in workbook_file.cpp, the stream's loading and saving in the loader and saving.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/storage.h"
#include "platform/text.h"
#include "xls/records/record.h"
#include "xls/workbook_internals.h"

namespace YExcel {
namespace {

// A name as UTF-16 code units: 8-bit names are Latin-1.
std::u16string UnitsOf(const char* name) {
  std::u16string units;
  for (const char* p = name; *p != '\0'; ++p)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return units;
}
std::u16string UnitsOf(const wchar_t* name) { return tessel::platform::to_utf16(name); }

// Upper case for comparing sheet names as Excel does, ignoring case: Latin-1, Greek and
// Cyrillic letters are folded; other characters compare as they are.
char16_t Fold(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;                 // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Excel's rules for a sheet name: 1 to 31 characters, none of [ ] : * ? / \.
bool AllowedName(const std::u16string& units) {
  if (units.empty() || units.size() > kMaxSheetName) return false;
  return units.find_first_of(u"[]:*?/\\") == std::u16string::npos;
}

}  // namespace

// ---- Construction and copies ------------------------------------------------------------

namespace {
std::atomic<std::uint64_t> nextGeneration{1};
}  // namespace

void WorkbookInternals::Renew(BasicExcel& book) { book.generation_ = nextGeneration++; }

BasicExcel::BasicExcel() : generation_(nextGeneration++) {}

BasicExcel::BasicExcel(const char* path) : generation_(nextGeneration++) { Load(path); }

BasicExcel::BasicExcel(const BasicExcel& other)
    : workbook_(other.workbook_),
      worksheets_(other.worksheets_),
      file_(other.file_),
      generation_(nextGeneration++) {
  if (file_ != nullptr) file_->AddRef();
  CopySheetsFrom(other);
}

BasicExcel& BasicExcel::operator=(const BasicExcel& other) {
  if (this == &other) return *this;
  // The copies are made before anything of this workbook goes, so that a failed copy leaves
  // it as it was.
  BasicExcel copy(other);
  Close();
  workbook_ = std::move(copy.workbook_);
  worksheets_ = std::move(copy.worksheets_);
  file_ = copy.file_;
  copy.file_ = nullptr;
  yesheets_.clear();
  CopySheetsFrom(copy);
  WorkbookInternals::Renew(*this);
  return *this;
}

// Sheets of this workbook's own, copies of the other's.
void BasicExcel::CopySheetsFrom(const BasicExcel& other) {
  std::vector<std::shared_ptr<BasicExcelWorksheet>> sheets;
  sheets.reserve(other.yesheets_.size());
  auto link = WorkbookInternals::Link(*this);
  for (const auto& sheet : other.yesheets_) {
    auto copy = std::make_shared<BasicExcelWorksheet>(*sheet);
    copy->owner_ = link;
    sheets.push_back(std::move(copy));
  }
  yesheets_ = std::move(sheets);
}

BasicExcel::~BasicExcel() {
  Close();
  if (link_) link_->book = nullptr;
}

// ---- New ----------------------------------------------------------------------------------

void BasicExcel::New(int count) {
  WorkbookInternals::Renew(*this);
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
  worksheets_[at].window2_.options &= static_cast<std::uint16_t>(~records::Window2::kSelected);
  yesheets_.emplace(yesheets_.begin() + at, std::make_shared<BasicExcelWorksheet>(this, at));
  for (std::size_t i = at + 1; i < yesheets_.size(); ++i) yesheets_[i]->index_ = static_cast<int>(i);
  return at;
}

// Whether `name` may be given to the sheet at `position` (-1: a new sheet): allowed by Excel,
// and not the name of another sheet, ignoring case and the kind of either name.
template <class C>
bool BasicExcel::NameAvailable(const C* name, int position) const {
  if (name == nullptr) return false;
  const std::u16string units = UnitsOf(name);
  if (!AllowedName(units)) return false;
  const auto& bound = workbook_.boundSheets_;
  for (std::size_t i = 0; i < bound.size(); ++i) {
    if (static_cast<int>(i) == position) continue;
    const auto& other = bound[i].name;
    const std::u16string theirs =
        other.IsWide() ? UnitsOf(other.WideText().c_str()) : UnitsOf(other.NarrowText().c_str());
    if (SameIgnoringCase(units, theirs)) return false;
  }
  return true;
}

BasicExcelWorksheet* BasicExcel::AddWorksheet(const char* name, int position) {
  if (!NameAvailable(name, -1)) return nullptr;
  const int at = InsertSheet(position);
  if (at < 0) return nullptr;
  workbook_.boundSheets_[at].name.Set(name);
  return yesheets_[at].get();
}

BasicExcelWorksheet* BasicExcel::AddWorksheet(const wchar_t* name, int position) {
  if (!NameAvailable(name, -1)) return nullptr;
  const int at = InsertSheet(position);
  if (at < 0) return nullptr;
  workbook_.boundSheets_[at].name.Set(name);
  return yesheets_[at].get();
}

namespace {
std::wstring WideOf(std::u8string_view name) {
  return tessel::platform::from_utf8(
      std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}
}  // namespace

BasicExcelWorksheet* BasicExcel::AddWorksheet(std::u8string_view name, int position) {
  const std::wstring wide = WideOf(name);
  // A zero inside the name would cut it short: such a name is not one.
  if (wide.find(L'\0') != std::wstring::npos) return nullptr;
  return AddWorksheet(wide.c_str(), position);
}

bool BasicExcel::RenameWorksheet(int position, std::u8string_view newName) {
  const std::wstring wide = WideOf(newName);
  return wide.find(L'\0') == std::wstring::npos && RenameSheet(position, wide.c_str());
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
  // The sheet's own name, exactly, counts as taken; another case of it does not.
  if (FindSheet(name) == position || !NameAvailable(name, position)) return false;
  workbook_.boundSheets_[position].name.Set(name);
  return true;
}

bool BasicExcel::RenameSheet(int position, const wchar_t* name) {
  if (position < 0 || position >= static_cast<int>(workbook_.boundSheets_.size())) return false;
  // The sheet's own name, exactly, counts as taken; another case of it does not.
  if (FindSheet(name) == position || !NameAvailable(name, position)) return false;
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

}  // namespace YExcel
