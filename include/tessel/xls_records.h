// The record model of a BIFF8 "Workbook" stream: one object per record, grouped into the
// workbook globals (Workbook) and one Worksheet per sheet. BasicExcel (basic_excel.h) converts
// between this model and its cells; the formatting classes maintain the globals' FONT, FORMAT
// and XF vectors.
//
// Text: 8-bit strings in BIFF8 are "compressed" UTF-16, that is Latin-1 bytes. Text with other
// characters goes through the wide (wchar_t) forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace YExcel {

class ByteReader;
class ByteWriter;
struct RecordData;
struct CellText;
struct SharedTexts;

namespace records {

constexpr std::uint32_t kMaxRecordData = 8224;
constexpr std::size_t kMaxShortString = 255;
constexpr std::size_t kMaxSheetName = 31;  // what Excel allows a new sheet name
constexpr std::size_t kMaxLongString = 32767;

namespace code {
constexpr std::uint16_t FORMULA = 0x0006, YEOF = 0x000A, FONT = 0x0031, TABLE = 0x0036,
                        CONTINUE = 0x003C, WINDOW1 = 0x003D, COLINFO = 0x007D,
                        BOUNDSHEET = 0x0085, SHRFMLA = 0x00BC, MULRK = 0x00BD,
                        MULBLANK = 0x00BE, DBCELL = 0x00D7, XF = 0x00E0, MERGEDCELLS = 0x00E5,
                        RSTRING = 0x00D6, SST = 0x00FC, LABELSST = 0x00FD, EXTSST = 0x00FF, DIMENSIONS = 0x0200,
                        BLANK = 0x0201, NUMBER = 0x0203, LABEL = 0x0204, BOOLERR = 0x0205,
                        STRING = 0x0207,
                        ROW = 0x0208, INDEX = 0x020B, ARRAY = 0x0221, WINDOW2 = 0x023E,
                        RK = 0x027E, STYLE = 0x0293, FORMAT = 0x041E, SHRFMLA1 = 0x04BC,
                        BOF = 0x0809;
}

// The substream types of a BOF record.
namespace substream {
constexpr std::uint16_t GLOBALS = 0x0005, WORKSHEET = 0x0010;
}

// ---- Record base ------------------------------------------------------------------------

// Every record knows its type, its data size and how to write itself; the base joins CONTINUE
// records on reading and cuts the data into pieces of at most 8224 bytes on writing.
class Record {
public:
  explicit Record(std::uint16_t type = 0) : type_(type) {}
  virtual ~Record() = default;
  Record(const Record&) = default;
  Record& operator=(const Record&) = default;
  Record(Record&&) = default;
  Record& operator=(Record&&) = default;

  // Reads the record whose header is at `stream` (`available` bytes left in the stream) with
  // the CONTINUE records after it; returns the stream bytes consumed. Throws FormatError
  // (an internal type) when the record reaches past the stream.
  virtual std::uint32_t Read(const std::uint8_t* stream, std::size_t available);
  // Writes the record and its CONTINUE records into `out`, which holds RecordSize() bytes;
  // returns the bytes written (= RecordSize()), or 0 when the record's fields did not encode
  // to exactly its data size (nothing past RecordSize() bytes is touched).
  virtual std::uint32_t Write(std::uint8_t* out);
  virtual std::uint32_t DataSize();
  virtual std::uint32_t RecordSize();

  std::uint16_t type() const { return type_; }

protected:
  virtual void Decode(const RecordData&) {}
  // Writes the fields into a writer with room for exactly DataSize() bytes.
  virtual void Encode(ByteWriter&) {}
  // Where writing starts CONTINUE records; null or empty: every 8224 bytes.
  virtual const std::vector<std::uint32_t>* WriteOffsets() const { return nullptr; }

  // The type last: derived records lay their first fields in the padding after it, so a
  // cell record (Number, RK, LabelSST...) takes 8 bytes less.
  std::uint32_t dataSize_ = 0;
  std::uint32_t recordSize_ = 4;
  std::uint16_t type_;
};

// ---- String forms -----------------------------------------------------------------------

// Count (8-bit), flags (bit 0: UTF-16), characters. Holds an 8-bit or a wide text.
class ShortString {
public:
  ShortString() = default;
  explicit ShortString(const char* text) { Set(text); }
  explicit ShortString(const wchar_t* text) { Set(text); }

  void Set(const char* text);
  void Set(const wchar_t* text);

  bool IsWide() const { return wide_; }
  char* Narrow() { return narrow_.data(); }
  wchar_t* Wide() { return text_.data(); }
  const std::string& NarrowText() const { return narrow_; }
  const std::wstring& WideText() const { return text_; }

  // Stream form; callers keep texts within 255 characters (longer ones are refused upstream).
  std::uint32_t Size() const;
  void Read(ByteReader& in);
  void Write(ByteWriter& out) const;

private:
  std::string narrow_;
  std::wstring text_;
  std::u16string units_;  // text_ as UTF-16 code units, what the stream holds
  bool wide_ = false;
};

// Count (16-bit), flags, [runs], [phonetic size], characters, runs, phonetic block. Written
// back as count, flags 0 or 1 and characters only.
class LongString {
public:
  LongString() = default;
  void Set(const char* text);
  void Set(const wchar_t* text);
  void SetUnits(std::u16string units);

  bool IsWide() const { return (flags_ & 1) != 0; }
  std::uint8_t Flags() const { return flags_; }
  const std::string& NarrowText() const { return narrow_; }
  const std::u16string& Units() const { return units_; }
  // The text as a wide string (8-bit text widened as Latin-1).
  std::wstring WideText() const;

  std::uint32_t Size() const;
  void Read(ByteReader& in);
  void Write(ByteWriter& out) const;

private:
  std::u16string units_;
  std::string narrow_;
  std::uint8_t flags_ = 0xFF;
  std::uint16_t runs_ = 0;
  std::uint32_t phoneticSize_ = 0;
};

// ---- Globals ----------------------------------------------------------------------------

class BOF : public Record {
public:
  explicit BOF(std::uint16_t substream = 0x0005);
  std::uint16_t version = 0x0600;
  std::uint16_t type;
  std::uint16_t build = 0x19A0;
  std::uint16_t year = 0x07CD;
  std::uint32_t fileHistory = 0x0000C0C9;
  std::uint32_t lowestVersion = 0x00000306;

  std::uint32_t DataSize() override { return dataSize_ = 16; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class YEOF : public Record {
public:
  YEOF() : Record(code::YEOF) {}
  std::uint32_t DataSize() override { return dataSize_ = 0; }
};

class Window1 : public Record {
public:
  Window1();
  std::uint16_t horizontalPos = 120, verticalPos = 120, width = 15135, height = 9300;
  std::uint16_t options = 0x0038, activeSheet = 0, firstVisibleTab = 0, selectedSheets = 1;
  std::uint16_t tabBarRatio = 600;

  std::uint32_t DataSize() override { return dataSize_ = 18; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class Font : public Record {
public:
  Font();
  std::uint16_t height = 200, options = 0, colourIndex = 0x7FFF, weight = 400, escapement = 0;
  std::uint8_t underline = 0, family = 0, characterSet = 0, reserved = 0;
  ShortString name;

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class Format : public Record {
public:
  Format();
  std::uint16_t index = 0;
  LongString format;
  // Read from a file. Such a record is written back whatever its index: files carry their own
  // strings for built-in indices (a locale's currency formats at 5-8, say), and dropping them
  // would change how the file's numbers show. New records below 164 stay unwritten.
  bool fromFile = false;

  bool Written() const { return fromFile || index >= 164; }

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class XF : public Record {
public:
  XF();
  std::uint16_t fontIndex = 0, formatIndex = 0, protectionType = 0xFFF5;
  std::uint8_t alignment = 0x20, rotation = 0, textProperties = 0, usedAttributes = 0;
  std::uint32_t borderLines = 0, colour1 = 0;
  std::uint16_t colour2 = 0x20C0;

  std::uint32_t DataSize() override { return dataSize_ = 20; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class Style : public Record {
public:
  Style();
  std::uint16_t xfIndex = 0x8000;  // bit 15: built-in
  std::uint8_t identifier = 0, level = 0xFF;
  LongString name;  // user-defined styles only

  bool BuiltIn() const { return (xfIndex & 0x8000) != 0; }
  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class BoundSheet : public Record {
public:
  BoundSheet();
  std::uint32_t bofPosition = 0;
  std::uint8_t visibility = 0, sheetType = 0;
  ShortString name;

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

// The shared string table. Strings are pooled (one buffer per width) so that a table of many
// short strings stays small.
class SharedStringTable : public Record {
public:
  SharedStringTable();
  SharedStringTable(const SharedStringTable& other);
  SharedStringTable(SharedStringTable&& other) noexcept;
  SharedStringTable& operator=(const SharedStringTable& other);
  SharedStringTable& operator=(SharedStringTable&& other) noexcept;
  ~SharedStringTable() override;

  std::uint32_t totalCount = 0;   // references from cells
  std::uint32_t uniqueCount = 0;  // the count field

  std::size_t StringCount() const { return places_.size(); }
  bool IsWide(std::size_t i) const { return (kinds_[i] & kFormBits) != 0; }
  std::string_view Narrow(std::size_t i) const {
    return {reinterpret_cast<const char*>(Chars(i)), Length(i)};
  }
  std::u16string_view Units(std::size_t i) const {
    return {reinterpret_cast<const char16_t*>(Chars(i)), Length(i)};
  }

  // Appends a string (8-bit: flags 0; UTF-16: flags 1) and returns its index. Texts over
  // 32767 characters are cut at 32767 here.
  std::uint32_t Add(std::string_view text);
  std::uint32_t Add(std::u16string_view text);
  void Clear();

  std::uint32_t Read(const std::uint8_t* stream, std::size_t available) override;
  std::uint32_t Write(std::uint8_t* out) override;
  std::uint32_t DataSize() override;

protected:
  const std::vector<std::uint32_t>* WriteOffsets() const override { return &offsets_; }

private:
  friend struct YExcel::SharedTexts;
  // Each string is a text block of its own (8-bit or UTF-16 units, as its flags say), which
  // the cells that show the string share; beside it, a byte of what it is: the form of a cell
  // showing it (0 for 8-bit characters), whether a zero unit is inside (a cell then shows the
  // text before it only), and whether the string is its block's first 32767 units only.
  enum : std::uint8_t { kFormBits = 3, kZero = 4, kCut = 8 };
  static constexpr std::size_t kTextHeader = 8;  // a text block's characters follow it
  // Where string i's block is. Loaded strings lie one after another in pages of texts (1 MiB,
  // aligned to their size): their place is the page's number in pages_ and the block's offset
  // in it, in 4-byte steps, so that a table of a million strings takes 4 bytes a string for
  // them. Any other block (kOther set) is named by its number in others_.
  static constexpr std::uint32_t kOther = 0x80000000u;
  static constexpr unsigned kOffsetBits = 18;  // offsets / 4 in a 1 MiB page
  static constexpr std::size_t kTextPage = std::size_t{1} << (kOffsetBits + 2);
  static constexpr std::size_t kMostPages = std::size_t{1} << (31 - kOffsetBits);
  CellText* Block(std::size_t i) const {
    const std::uint32_t place = places_[i];
    if ((place & kOther) != 0) return others_[place & ~kOther];
    return reinterpret_cast<CellText*>(pages_[place >> kOffsetBits] +
                                       (std::size_t{place & ((1u << kOffsetBits) - 1)} << 2));
  }
  const unsigned char* Chars(std::size_t i) const {
    return reinterpret_cast<const unsigned char*>(Block(i)) + kTextHeader;
  }
  std::uint32_t Length(std::size_t i) const;  // units written, at most kMaxLongString
  void Reserve();  // room for one more string, made before its block
  void Append(CellText* text, std::uint8_t kind);
  void ReleaseEntries();
  std::vector<std::uint32_t> places_;
  std::vector<unsigned char*> pages_;
  std::vector<CellText*> others_;
  std::vector<std::uint8_t> kinds_;
  std::vector<std::uint32_t> offsets_;  // CONTINUE positions of the written form
  const std::uint8_t* decodedAt_ = nullptr;  // where the stream holds the record decoded already
};

// Held by the globals but neither filled on reading nor written.
class ExtSST : public Record {
public:
  ExtSST() : Record(code::EXTSST) {}
};

// ---- Worksheet records outside the cell table -------------------------------------------

class Index : public Record {
public:
  Index();
  std::uint32_t reserved1 = 0, firstRow = 0, lastRowPlus1 = 0, reserved2 = 0;
  std::vector<std::uint32_t> dbcellPositions;

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class ColInfo : public Record {
public:
  ColInfo();
  std::uint16_t firstColumn = 0, lastColumn = 255, columnWidth = 2560, xfIndex = 0, options = 0,
                reserved = 0;

  std::uint32_t DataSize() override { return dataSize_ = 12; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

// The worksheet's COLINFO records: reading appends one, writing writes them all.
class ColInfos : public Record {
public:
  ColInfos() : Record(code::COLINFO) { recordSize_ = 0; }
  std::vector<ColInfo> colinfo;

  std::uint32_t Read(const std::uint8_t* stream, std::size_t available) override;
  std::uint32_t Write(std::uint8_t* out) override;
  std::uint32_t DataSize() override;
  std::uint32_t RecordSize() override;
};

class Dimensions : public Record {
public:
  Dimensions();
  std::uint32_t firstUsedRow = 0, lastUsedRowPlus1 = 0;
  std::uint16_t firstUsedColumn = 0, lastUsedColumnPlus1 = 0, reserved = 0;

  std::uint32_t DataSize() override { return dataSize_ = 14; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class Window2 : public Record {
public:
  static constexpr std::uint16_t kSelected = 0x0200;  // option: the sheet's tab is selected
  Window2();
  std::uint16_t options = 0x06B6, firstVisibleRow = 0, firstVisibleColumn = 0,
                gridLineColour = 64, reserved1 = 0, pageBreakZoom = 0, normalZoom = 0;
  std::uint32_t reserved2 = 0;

  std::uint32_t DataSize() override { return dataSize_ = 18; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

// One merged area, inclusive bounds; eight bytes in a MERGEDCELLS record.
class MergedCell {
public:
  virtual ~MergedCell() = default;
  std::uint16_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;

  virtual void Read(const std::uint8_t* data);
  virtual void Write(std::uint8_t* data) const;
};

constexpr std::size_t kMaxMergedPerRecord = 1027;

// ---- Row block records and cell records -------------------------------------------------

class Row : public Record {
public:
  Row();
  std::uint16_t rowIndex = 0, firstCell = 0, lastCellPlus1 = 0, height = 255, reserved1 = 0,
                reserved2 = 0;
  std::uint32_t options = 0x00000100;

  std::uint32_t DataSize() override { return dataSize_ = 16; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class DBCell : public Record {
public:
  DBCell();
  std::uint32_t firstRowOffset = 0;
  std::vector<std::uint16_t> offsets;

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

// Row, column and XF index: the first six bytes of every single-cell record. The five
// fixed-size cell records share their layouts with the save path and the loader.
class CellRecord : public Record {
public:
  CellRecord(std::uint16_t type, std::uint32_t size);
  std::uint16_t rowIndex = 0, colIndex = 0, xfIndex = 0;

  std::uint32_t DataSize() override { return dataSize_; }
};

class Blank : public CellRecord {
public:
  Blank();

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class BoolErr : public CellRecord {
public:
  BoolErr();
  std::uint8_t value = 0, error = 0;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class LabelSST : public CellRecord {
public:
  LabelSST();
  std::uint32_t sstIndex = 0;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class Number : public CellRecord {
public:
  Number();
  double value = 0;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class RK : public CellRecord {
public:
  RK();
  std::uint32_t value = 0;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class MulBlank : public Record {
public:
  MulBlank();
  std::uint16_t rowIndex = 0, firstColumn = 0, lastColumn = 0;
  std::vector<std::uint16_t> xfIndices;

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class MulRK : public Record {
public:
  MulRK();
  struct XFRK {
    std::uint16_t xfIndex;
    std::uint32_t value;
  };
  std::uint16_t rowIndex = 0, firstColumn = 0, lastColumn = 0;
  std::vector<XFRK> entries;

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

// ---- FORMULA and the records that travel with it ----------------------------------------

class Array : public Record {
public:
  Array();
  std::uint16_t firstRow = 0, lastRow = 0;
  std::uint8_t firstColumn = 0, lastColumn = 0;
  std::uint16_t options = 0;
  std::uint32_t reserved = 0;
  std::vector<std::uint8_t> tokens;

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class ShrFmla : public Record {
public:
  explicit ShrFmla(std::uint16_t type = code::SHRFMLA);
  std::uint16_t firstRow = 0, lastRow = 0;
  std::uint8_t firstColumn = 0, lastColumn = 0;
  std::uint16_t reserved = 0;
  std::vector<std::uint8_t> tokens;

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

class ShrFmla1 : public ShrFmla {
public:
  ShrFmla1() : ShrFmla(code::SHRFMLA1) {}
};

class Table : public Record {
public:
  Table();
  std::uint16_t firstRow = 0, lastRow = 0;
  std::uint8_t firstColumn = 0, lastColumn = 0;
  std::uint16_t options = 0, inputRow1 = 0, inputColumn1 = 0, inputRow2 = 0, inputColumn2 = 0;

  std::uint32_t DataSize() override { return dataSize_ = 16; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
};

// The cached text result of a formula, kept as UTF-16 code units. Written 8-bit when every
// character fits in Latin-1, otherwise as UTF-16, so no character is lost.
class String : public Record {
public:
  String();
  std::u16string text;
  std::uint8_t flags = 0;
  bool present = false;

  std::uint32_t DataSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;
  const std::vector<std::uint32_t>* WriteOffsets() const override { return &offsets_; }

private:
  std::vector<std::uint32_t> offsets_;
};

class Formula : public Record {
public:
  Formula();
  static constexpr std::uint16_t kNoAttachment = 0xFFFF;

  std::uint16_t rowIndex = 0, colIndex = 0, xfIndex = 0;
  std::uint8_t result[8] = {};
  std::uint16_t options = 0;
  std::uint32_t reserved = 0;
  std::vector<std::uint8_t> tokens;

  std::uint16_t attachedKind = kNoAttachment;  // ARRAY, SHRFMLA, SHRFMLA1, TABLE or none
  Array array;
  ShrFmla shrfmla;
  ShrFmla1 shrfmla1;
  Table table;
  String string;

  // FORMULA, then its attached record and its STRING record if they follow.
  std::uint32_t Read(const std::uint8_t* stream, std::size_t available) override;
  std::uint32_t Write(std::uint8_t* out) override;
  std::uint32_t DataSize() override;
  // The three records together.
  std::uint32_t RecordSize() override;

protected:
  void Decode(const RecordData& d) override;
  void Encode(ByteWriter& out) override;

private:
  Record* Attached();
};

}  // namespace records

// ---- The globals and the worksheets -----------------------------------------------------

class Workbook {
public:
  using BOF = records::BOF;
  using YEOF = records::YEOF;
  using Window1 = records::Window1;
  using Font = records::Font;
  using Format = records::Format;
  using XF = records::XF;
  using Style = records::Style;
  using BoundSheet = records::BoundSheet;
  using SharedStringTable = records::SharedStringTable;
  using ExtSST = records::ExtSST;

  Workbook();

  BOF bof_;
  Window1 window1_;
  std::vector<Font> fonts_;
  std::vector<XF> XFs_;
  std::vector<Style> styles_;
  std::vector<Format> formats_;
  std::vector<BoundSheet> boundSheets_;
  SharedStringTable sst_;
  ExtSST extSST_;
  YEOF eof_;

  // From the globals' BOF up to and including their EOF; returns the bytes consumed.
  std::uint64_t Read(const std::uint8_t* stream, std::size_t available);
  std::uint64_t Write(std::uint8_t* out);
  std::uint64_t RecordSize();
};

class Worksheet {
public:
  using BOF = records::BOF;
  using YEOF = records::YEOF;
  using Index = records::Index;
  using ColInfo = records::ColInfo;
  using ColInfos = records::ColInfos;
  using Dimensions = records::Dimensions;
  using Window2 = records::Window2;

  class MergedCells : public std::vector<records::MergedCell> {
  public:
    using MergedCell = records::MergedCell;
    std::uint64_t RecordSize() const;
    std::uint64_t Write(std::uint8_t* out) const;
  };

  class CellTable {
  public:
    class RowBlock {
    public:
      using Row = records::Row;
      using DBCell = records::DBCell;

      // Holds exactly one cell record; setting a type replaces it with a fresh one. The small
      // fixed-size records live in the block itself, so that a sheet of a million cells is not
      // a million allocations; the records of variable size (MULBLANK, MULRK, FORMULA) are
      // shared between copies.
      class CellBlock {
      public:
        using Blank = records::Blank;
        using BoolErr = records::BoolErr;
        using LabelSST = records::LabelSST;
        using MulBlank = records::MulBlank;
        using MulRK = records::MulRK;
        using Number = records::Number;
        using RK = records::RK;
        using Formula = records::Formula;

        int Type() const { return type_; }
        void SetType(int type);
        records::Record* Get();
        template <class T> T* As() { return static_cast<T*>(Get()); }
        // The row index of the held record.
        std::uint16_t RowIndex() const;

        std::uint32_t Read(const std::uint8_t* stream, std::size_t available);
        std::uint32_t Write(std::uint8_t* out);
        std::uint32_t RecordSize();

      private:
        int type_ = -1;
        std::variant<std::monostate, Blank, BoolErr, LabelSST, Number, RK,
                     std::shared_ptr<MulBlank>, std::shared_ptr<MulRK>, std::shared_ptr<Formula>>
            record_;
      };

      std::vector<Row> rows_;
      std::vector<CellBlock> cellBlocks_;
      DBCell dbcell_;

      std::uint64_t Read(const std::uint8_t* stream, std::size_t available);
      std::uint64_t Write(std::uint8_t* out);
      std::uint64_t RecordSize();
      std::uint64_t RowSize();
      std::uint64_t CellSize();
    };

    std::vector<RowBlock> rowBlocks_;

    std::uint64_t Read(const std::uint8_t* stream, std::size_t available);
    std::uint64_t Write(std::uint8_t* out);
    std::uint64_t RecordSize();
  };

  Worksheet();

  BOF bof_;
  Index index_;
  ColInfos colinfos_;
  Dimensions dimensions_;
  CellTable cellTable_;
  Window2 window2_;
  MergedCells mergedCells_;
  YEOF eof_;

  std::uint64_t Read(const std::uint8_t* stream, std::size_t available);
  std::uint64_t Write(std::uint8_t* out);
  std::uint64_t RecordSize();
  // The records before the cell table (BOF, INDEX, COLINFO, DIMENSIONS) and after it
  // (WINDOW2, MERGEDCELLS, EOF): Write is WriteHead, the cell table, then WriteTail.
  std::uint64_t HeadSize();
  std::uint64_t TailSize();
  std::uint64_t WriteHead(std::uint8_t* out);
  std::uint64_t WriteTail(std::uint8_t* out);
};

}  // namespace YExcel
