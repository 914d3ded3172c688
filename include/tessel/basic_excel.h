// Excel 97-2003 workbooks (.xls: BIFF8 in a compound file): BasicExcel loads, creates and saves
// them, BasicExcelWorksheet and BasicExcelCell give their sheets and cells.
//
// Text. 8-bit text (the char overloads) is Latin-1, as BIFF8's "compressed" UTF-16 holds it:
// each byte is one character, so the UTF-8 literal "caf\xC3\xA9" is stored as five characters
// "cafÃ©", not as "café". Pass UTF-8 through the char8_t / std::u8string_view forms
// (u8"café"), which store it as wide text, and any other non-ASCII text through the wide
// (wchar_t) overloads. The two kinds are kept apart: a sheet named "Data" in 8-bit text is not
// found by the wide name L"Data".
//
// Sheet names. New names (AddWorksheet, Rename, RenameWorksheet) follow Excel's rules: 1 to 31
// characters, none of [ ] : * ? / \, and no other sheet of the workbook with the same name
// ignoring case (8-bit and wide names alike); otherwise AddWorksheet returns null and the
// renames false. Names read from a file are kept as they are. Looking a sheet up by name
// stays exact and by kind.
//
// Limits of the file format, and what happens beyond them:
// - a cell text holds at most 32767 characters: the cell keeps the whole text, the file
//   receives its first 32767 characters;
// - integers outside -536870912..536870911 (the RK range) are written as NUMBER records;
// - rows 0-65535, columns 0-255.
//
// Nothing here throws except std::bad_alloc; failures are false or null results.
#pragma once

#include <tessel/export.h>
#include <tessel/xls_records.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct IStorage;

namespace ExcelFormat {
struct CellFormat;
}

namespace YExcel {

class BasicExcel;
class BasicExcelWorksheet;
struct FormulaData;
struct CellText;
class CellGrid;
struct WorkbookInternals;
struct WorkbookLink;

class TESSEL_API BasicExcelCell {
public:
  enum { UNDEFINED, INT, DOUBLE, STRING, WSTRING, FORMULA };
  static constexpr int INT_MIN_VALUE = -2147483647 - 1, INT_MAX_VALUE = 2147483647;

  BasicExcelCell();
  BasicExcelCell(const BasicExcelCell& other);
  BasicExcelCell(BasicExcelCell&& other) noexcept;
  BasicExcelCell& operator=(const BasicExcelCell& other);
  BasicExcelCell& operator=(BasicExcelCell&& other) noexcept;
  ~BasicExcelCell();

  int Type() const { return type_; }

  bool Get(int& value) const;
  bool Get(double& value) const;
  int GetInteger() const;
  double GetDouble() const;
  const char* GetString() const;
  const wchar_t* GetWString() const;
  // Characters of an 8-bit or wide string cell; 0 for every other cell.
  std::size_t GetStringLength() const;

  // Booleans and errors. A Boolean cell (read from a BOOLERR record, or set by Set(bool) or
  // SetBoolean) is an integer cell of value 0 or 1 to every getter above; IsBoolean tells it
  // from an integer. An error cell (#N/A, #DIV/0! ... read from a BOOLERR record) is undefined
  // to them; GetError gives its BIFF8 code (0x07 #DIV/0!, 0x2A #N/A, ...). Either is written
  // back as the BOOLERR record it came from until the cell is set again. A formula whose
  // cached result is a Boolean is IsBoolean too.
  bool IsBoolean() const;
  bool GetError(int& code) const;
  void SetBoolean(bool value);

  void Set(int value) { SetInteger(value); }
  void Set(double value) { SetDouble(value); }
  // Integers of other widths: an integer cell when the value fits in an int, else a double
  // cell (nearest value); bool makes a Boolean cell.
  template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  void Set(T value) {
    if constexpr (std::is_same_v<T, bool>) {
      SetBoolean(value);
    } else if constexpr (std::is_signed_v<T>) {
      if (value >= static_cast<T>(INT_MIN_VALUE) && value <= static_cast<T>(INT_MAX_VALUE))
        SetInteger(static_cast<int>(value));
      else
        SetDouble(static_cast<double>(value));
    } else {
      if (static_cast<unsigned long long>(value) <= static_cast<unsigned long long>(INT_MAX_VALUE))
        SetInteger(static_cast<int>(value));
      else
        SetDouble(static_cast<double>(value));
    }
  }
  // 8-bit text is Latin-1 (BIFF8's compressed strings): "caf\xE9", not UTF-8. UTF-8 text goes
  // through the char8_t forms, which store it as wide text.
  void Set(const char* text) { SetString(text); }
  void Set(const wchar_t* text) { SetWString(text); }
  void Set(const char8_t* text) { SetUtf8String(text != nullptr ? text : u8""); }
  void Set(std::u8string_view text) { SetUtf8String(text); }
  // Any other pointer is a mistake, not a Boolean.
  template <class T>
  void Set(const T*) = delete;
  void SetInteger(int value);
  void SetDouble(double value);
  void SetString(const char* text);
  void SetWString(const wchar_t* text);
  // UTF-8 text, stored as a wide text (invalid sequences become U+FFFD); empty: undefined.
  void SetUtf8String(std::u8string_view text);
  void SetRKValue(int rk);
  void SetFormula(const Worksheet::CellTable::RowBlock::CellBlock::Formula& record);

  void SetXFormatIdx(int index) { xfIndex_ = index; }
  int GetXFormatIdx() const { return xfIndex_; }
  // Resolves the format to an XF record through its format manager (excel_format.h).
  void SetFormat(const ExcelFormat::CellFormat& format);

  void SetMergedRows(unsigned short rows) { mergedRows_ = rows; }
  void SetMergedColumns(unsigned short columns) { mergedColumns_ = columns; }
  unsigned short GetMergedRows() const { return mergedRows_; }
  unsigned short GetMergedColumns() const { return mergedColumns_; }

  void EraseContents();

private:
  friend struct CellAccess;
  bool Get(char* buffer) const;
  bool Get(wchar_t* buffer) const;
  bool get_formula(Worksheet::CellTable::RowBlock::CellBlock* block) const;
  const FormulaData* formula() const { return type_ == FORMULA ? formula_ : nullptr; }
  // Drops the text or formula data the cell holds (the types from STRING on hold one); the
  // type is left to the caller.
  void ReleasePayload() {
    if (type_ >= STRING) ReleaseShared();
  }
  void ReleaseShared();
  // The payload's bytes, whichever member they are; references are the caller's business.
  void CopyPayloadBits(const BasicExcelCell& other);
  void SetText(CellText* block, unsigned char form);

  // The one payload the type names: the number, or a shared text (8-bit characters, or UTF-16
  // ones, in the form textForm_ gives) or formula data, each reference counted and never null
  // while the type says so.
  union {
    int int_;
    double double_ = 0.0;
    CellText* text_;
    FormulaData* formula_;
  };
  int xfIndex_ = 0;
  unsigned short mergedRows_ = 1, mergedColumns_ = 1;
  unsigned char type_ = UNDEFINED;
  unsigned char textForm_ = 0;
  // How the save in progress writes the cell's number, set by its first pass.
  mutable unsigned char saveForm_ = 0;
  // A BOOLERR record's content: a Boolean (an INT cell), or an error whose code is int_ (an
  // UNDEFINED cell). Every setter clears it.
  enum : unsigned char { kPlain, kBoolean, kError };
  unsigned char boolErr_ = kPlain;
};

class TESSEL_API BasicExcelWorksheet {
public:
  BasicExcelWorksheet(BasicExcel* owner, int index);
  BasicExcelWorksheet(const BasicExcelWorksheet& other);
  BasicExcelWorksheet(BasicExcelWorksheet&& other) noexcept;
  BasicExcelWorksheet& operator=(const BasicExcelWorksheet& other);
  BasicExcelWorksheet& operator=(BasicExcelWorksheet&& other) noexcept;
  ~BasicExcelWorksheet();

  // The cell at (row, column), the grid grown to include it; null outside rows 0-65535 and
  // columns 0-255. A cell keeps its address for the life of the sheet: growing the grid, or
  // reaching other cells, never moves it (EraseCell empties it in place). Only the cells
  // reached are stored, so a sheet's memory follows the cells it holds, not its grid.
  BasicExcelCell* Cell(int row, int column);
  // The cell inside the grid, else null; never grows it. Where nothing is stored this is one
  // shared empty cell.
  const BasicExcelCell* Cell(int row, int column) const;
  bool EraseCell(int row, int column);
  int GetTotalRows() const { return rows_; }
  int GetTotalCols() const { return columns_; }

  // Column widths in 1/256 of a character: the width of the entry covering the column (0 for
  // none). Setting a column again replaces its width; columns outside 0-255 are refused.
  unsigned short GetColWidth(int column);
  void SetColWidth(int column, unsigned short width);
  // Merges rows x columns cells from (row, column). An area that overlaps one already merged
  // is refused (nothing changes); merging the same corner again replaces its area.
  void MergeCells(int row, int column, unsigned short rows, unsigned short columns);

  bool Rename(const char* name);
  bool Rename(const wchar_t* name);
  bool Rename(std::u8string_view name);  // UTF-8, stored as a wide name
  bool GetSheetName(char* buffer);
  bool GetSheetName(wchar_t* buffer);
  char* GetAnsiSheetName();
  wchar_t* GetUnicodeSheetName();

  // The grid as delimited text; `quote` zero leaves 8-bit texts unquoted.
  void Print(std::ostream& os, char separator = ',', char quote = '\0') const;

private:
  friend class BasicExcel;
  friend struct WorkbookInternals;
  // Fills the grid from the cell table of the owner's record model of this sheet.
  void UpdateCells();

  // The workbook, or null once it is gone: a sheet copied out of a workbook may outlive it,
  // and its name operations then fail instead of reaching a dead object.
  BasicExcel* Owner() const;

  std::shared_ptr<WorkbookLink> owner_;
  int index_;
  // The grid's rows and columns, and the cells; a moved-from sheet has none (0 x 0) until it
  // is used again.
  int rows_ = 1, columns_ = 1;
  std::unique_ptr<CellGrid> grid_;
  Worksheet::ColInfos colInfos_;
};

// Why the last Load, Save or SaveAs of a workbook failed; their results stay plain bools.
enum class FileError {
  None,             // the last of them succeeded (or none has run)
  NotFound,         // no such file or folder
  Locked,           // another program (or another workbook) holds the file
  ReadOnly,         // the file or its medium is read-only, or access is denied
  NotCompoundFile,  // the file is not a compound file at all
  NotBiff8,         // a compound file without a BIFF8 "Workbook" stream (an older format?)
  Damaged,          // a compound file or workbook stream whose structure is broken
  OutOfMemory,
  DiskFull,
  FileMoved,        // Save: the open file was deleted or renamed away (the data went nowhere)
  NoFileOpen,       // Save with no file open
  Other,
};

class TESSEL_API BasicExcel {
public:
  BasicExcel();
  explicit BasicExcel(const char* path);
  // A copy is deep: it has sheets of its own (owned by the copy, their cells copied), so that
  // either workbook may be changed or destroyed without touching the other. It shares the
  // open file, holding its own reference to it.
  BasicExcel(const BasicExcel& other);
  BasicExcel& operator=(const BasicExcel& other);
  ~BasicExcel();

  void New(int count = 3);
  bool Load(const char* path);
  bool Load(const wchar_t* path);
  bool Save();
  bool SaveAs(const char* path);
  bool SaveAs(const wchar_t* path);
  void Close();

  // Files. Load opens the file read-write with exclusive access; a file that cannot be
  // written (read-only, or on a read-only medium) is opened for reading only, and Save then
  // fails with FileError::ReadOnly. SaveAs writes a complete new file beside `path` and puts
  // it in place only when it is on the disk, so a failed SaveAs leaves `path` as it was (and
  // no file open). Save does the same for the open file: the new file holds the open file's
  // other streams and storages as they are and the new workbook, and it is held open in its
  // place afterwards; a failed Save leaves the open file as it was, and open. A file that is
  // no longer at its path (deleted or renamed away while open, as POSIX allows) is not saved.
  // Why the last Load, Save or SaveAs failed, and a short English text for it ("not found").
  FileError GetFileError() const { return fileError_; }
  static const char* FileErrorText(FileError error);

  int GetTotalWorkSheets();
  BasicExcelWorksheet* GetWorksheet(int position);
  BasicExcelWorksheet* GetWorksheet(const char* name);
  BasicExcelWorksheet* GetWorksheet(const wchar_t* name);
  BasicExcelWorksheet* AddWorksheet(int position = -1);
  BasicExcelWorksheet* AddWorksheet(const char* name, int position = -1);
  BasicExcelWorksheet* AddWorksheet(const wchar_t* name, int position = -1);
  // UTF-8 names (u8"Übersicht"), stored as wide names.
  BasicExcelWorksheet* AddWorksheet(std::u8string_view name, int position = -1);
  bool DeleteWorksheet(int position);
  bool DeleteWorksheet(const char* name);
  bool DeleteWorksheet(const wchar_t* name);

  char* GetAnsiSheetName(int position);
  wchar_t* GetUnicodeSheetName(int position);
  bool GetSheetName(int position, char* buffer);
  bool GetSheetName(int position, wchar_t* buffer);

  bool RenameWorksheet(int position, const char* newName);
  bool RenameWorksheet(int position, const wchar_t* newName);
  bool RenameWorksheet(int position, std::u8string_view newName);
  bool RenameWorksheet(const char* oldName, const char* newName);
  bool RenameWorksheet(const wchar_t* oldName, const wchar_t* newName);

  // The record model: the globals (their FONT, FORMAT and XF vectors are what the format
  // manager maintains) and one Worksheet per sheet. The cells live in the worksheet objects:
  // a worksheet's cell table stays empty, as saving makes the cell records a row block at a
  // time while it writes them.
  Workbook workbook_;
  std::vector<Worksheet> worksheets_;

private:
  friend class BasicExcelWorksheet;
  // Loading and saving the stream (src/xls), which reach the sheets through it.
  friend struct WorkbookInternals;

  // Rebuilds the worksheet objects from the worksheet records.
  void UpdateYExcelWorksheet();
  void CopySheetsFrom(const BasicExcel& other);
  bool LoadFrom(const std::u16string& path);
  bool SaveTo(const std::u16string* path);
  bool SaveInPlace();
  // Records why a file operation failed; false.
  bool Fail(FileError error);
  int FindSheet(const char* name) const;
  int FindSheet(const wchar_t* name) const;
  // A new, unnamed sheet at `position` (-1: last); its index, or -1 when out of range.
  int InsertSheet(int position);
  bool RenameSheet(int position, const char* name);
  bool RenameSheet(int position, const wchar_t* name);
  template <class C>
  bool NameAvailable(const C* name, int position) const;

  IStorage* file_ = nullptr;
  std::u16string path_;  // the open file's full path: Save puts a new file there
  std::vector<std::shared_ptr<BasicExcelWorksheet>> yesheets_;
  FileError fileError_ = FileError::None;
  // What the sheets know of this workbook; cleared when it goes.
  std::shared_ptr<WorkbookLink> link_;
  // Changes whenever the globals are replaced (New, Load, assignment), unique in the process:
  // formats cache XF indices and format tables only for the generation they came from.
  std::uint64_t generation_;
};

}  // namespace YExcel
