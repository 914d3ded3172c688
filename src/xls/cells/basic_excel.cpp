// BasicExcel: the workbook and its sheets: making, adding, finding, renaming and deleting them.
// Its file is in workbook_file.cpp, the stream's loading and saving in the loader and saving.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/storage.h"
#include "platform/text.h"
#include "xls/records/record.h"
#include "xls/workbook_internals.h"

namespace YExcel {
namespace {

bool FitsShortString(const char* name) { return std::strlen(name) <= kMaxShortString; }
bool FitsShortString(const wchar_t* name) {
  return tessel::platform::to_utf16(name).size() <= kMaxShortString;
}

}  // namespace

// ---- Construction and copies ------------------------------------------------------------

BasicExcel::BasicExcel() = default;

BasicExcel::BasicExcel(const char* path) { Load(path); }

BasicExcel::BasicExcel(const BasicExcel& other)
    : workbook_(other.workbook_), worksheets_(other.worksheets_), file_(other.file_) {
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

}  // namespace YExcel
