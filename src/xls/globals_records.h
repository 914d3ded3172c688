// The records of the workbook globals substream (and BOF/EOF, which every substream has).
#pragma once

#include <cstdint>

#include "xls/record.h"
#include "xls/xls_string.h"

namespace YExcel::records {

class BOF : public Record {
public:
  // The sizes differ by the 4-byte record header. The data is four 16-bit and two 32-bit fields: 8
  // + 8 = 16.
  explicit BOF(std::uint16_t substream = 0x0005) : Record(code::BOF), type(substream) {
    dataSize_ = 16;
    recordSize_ = 20;
  }
  std::uint16_t version = 0x0600;
  std::uint16_t type;
  std::uint16_t build = 0x19A0;
  std::uint16_t year = 0x07CD;
  std::uint32_t fileHistory = 0x0000C0C9;
  std::uint32_t lowestVersion = 0x00000306;

  std::uint32_t DataSize() override { return dataSize_ = 16; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

// Carries no data, so it needs neither Decode nor Encode.
class YEOF : public Record {
public:
  YEOF() : Record(code::YEOF) {}
  std::uint32_t DataSize() override { return dataSize_ = 0; }
};

class Window1 : public Record {
public:
  // Nine 16-bit fields make up the 18 data bytes.
  Window1() : Record(code::WINDOW1) {
    dataSize_ = 18;
    recordSize_ = 22;
  }
  std::uint16_t horizontalPos = 120, verticalPos = 120, width = 15135, height = 9300;
  std::uint16_t options = 0x0038, activeSheet = 0, firstVisibleTab = 0, selectedSheets = 1;
  std::uint16_t tabBarRatio = 600;

  std::uint32_t DataSize() override { return dataSize_ = 18; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class Font : public Record {
public:
  Font();
  std::uint16_t height = 200, options = 0, colourIndex = 0x7FFF, weight = 400, escapement = 0;
  std::uint8_t underline = 0, family = 0, characterSet = 0, reserved = 0;
  ShortString name;

  // Five 16-bit fields and four single bytes make 14, followed by the name. The size is worked out
  // on each call, so a name set later is counted.
  std::uint32_t DataSize() override { return dataSize_ = 14 + name.Size(); }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class Format : public Record {
public:
  Format();
  std::uint16_t index = 0;
  LongString format;

  // The 2 bytes are the index that XF::formatIndex refers to.
  std::uint32_t DataSize() override { return dataSize_ = 2 + format.Size(); }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class XF : public Record {
public:
  XF() : Record(code::XF) {
    dataSize_ = 20;
    recordSize_ = 24;
  }
  // A default record is a style XF, with bit 2 set in 0xFFF5. XLSFormatManager::get_xf_idx
  // therefore overwrites protectionType before appending a record for cells.
  std::uint16_t fontIndex = 0, formatIndex = 0, protectionType = 0xFFF5;
  // These defaults, with those of the font, format, border and colour fields, equal what
  // CellFormat::init() sets, so an untouched CellFormat matches a default record.
  std::uint8_t alignment = 0x20, rotation = 0, textProperties = 0, usedAttributes = 0;
  std::uint32_t borderLines = 0, colour1 = 0;
  std::uint16_t colour2 = 0x20C0;

  std::uint32_t DataSize() override { return dataSize_ = 20; }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class Style : public Record {
public:
  Style() : Record(code::STYLE) {
    dataSize_ = 4;
    recordSize_ = 8;
  }
  std::uint16_t xfIndex = 0x8000;  // bit 15: built-in
  std::uint8_t identifier = 0, level = 0xFF;
  LongString name;  // user-defined styles only

  bool BuiltIn() const { return (xfIndex & 0x8000) != 0; }
  // Bit 15 of xfIndex selects the layout: a built-in style has index, identifier and level (2 + 1
  // + 1 bytes), a user-defined one the index and then its name. Changing the bit changes the size.
  std::uint32_t DataSize() override { return dataSize_ = BuiltIn() ? 4 : 2 + name.Size(); }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

class BoundSheet : public Record {
public:
  // The name is not empty from the start, so the sizes are computed from it: 6 fixed bytes (a
  // 32-bit position and two single bytes) plus the name, then 4 for the header.
  BoundSheet() : Record(code::BOUNDSHEET), name("Sheet1") {
    dataSize_ = 6 + name.Size();
    recordSize_ = dataSize_ + 4;
  }
  std::uint32_t bofPosition = 0;
  std::uint8_t visibility = 0, sheetType = 0;
  ShortString name;

  std::uint32_t DataSize() override { return dataSize_ = 6 + name.Size(); }

protected:
  void Decode(const RecordData& d) override;
  void Encode(std::uint8_t* data) override;
};

// Held by the globals but neither filled on reading nor written.
class ExtSST : public Record {
public:
  ExtSST() : Record(code::EXTSST) {}
};

}  // namespace YExcel::records
