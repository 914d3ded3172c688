// Field layouts of the globals records.
#include "xls/records/record.h"

namespace YExcel::records {

// Needs all 16 bytes: data that ends after the year throws FormatError at fileHistory.
void BOF::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  version = in.u16();
  type = in.u16();
  build = in.u16();
  year = in.u16();
  fileHistory = in.u32();
  lowestVersion = in.u32();
}

void BOF::Encode(ByteWriter& out) {
  out.u16(version);
  out.u16(type);
  out.u16(build);
  out.u16(year);
  out.u32(fileHistory);
  out.u32(lowestVersion);
}

void Window1::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  horizontalPos = in.u16();
  verticalPos = in.u16();
  width = in.u16();
  height = in.u16();
  options = in.u16();
  activeSheet = in.u16();
  firstVisibleTab = in.u16();
  selectedSheets = in.u16();
  tabBarRatio = in.u16();
}

void Window1::Encode(ByteWriter& out) {
  // Nine 16-bit fields, 18 bytes, in the order Decode reads them. The braced list needs them all
  // to be of one type.
  for (std::uint16_t v : {horizontalPos, verticalPos, width, height, options, activeSheet,
                          firstVisibleTab, selectedSheets, tabBarRatio})
    out.u16(v);
}

// The name is set before the body runs, so the initial size already counts "Arial". The qualified
// call makes plain that no override in a derived class is used.
Font::Font() : Record(code::FONT), name(L"Arial") {
  dataSize_ = Font::DataSize();
  recordSize_ = dataSize_ + 4;
}

void Font::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  height = in.u16();
  options = in.u16();
  colourIndex = in.u16();
  weight = in.u16();
  escapement = in.u16();
  underline = in.u8();
  family = in.u8();
  characterSet = in.u8();
  reserved = in.u8();
  // The name shares the reader and starts where the fixed 14 bytes end, so every field before it
  // must be read, even the reserved one.
  name.Read(in);
}

void Font::Encode(ByteWriter& out) {
  out.u16(height);
  out.u16(options);
  out.u16(colourIndex);
  out.u16(weight);
  out.u16(escapement);
  out.u8(underline);
  out.u8(family);
  out.u8(characterSet);
  out.u8(reserved);
  name.Write(out);
}

Format::Format() : Record(code::FORMAT) {
  // Set before DataSize() is called, so that the initial size includes this text.
  format.Set(L"General");
  dataSize_ = Format::DataSize();
  recordSize_ = dataSize_ + 4;
}

void Format::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  index = in.u16();
  format.Read(in);
  fromFile = true;
}

void Format::Encode(ByteWriter& out) {
  out.u16(index);
  format.Write(out);
}

// A fixed 20 bytes: three 16-bit fields, four single bytes, two 32-bit fields and a last 16-bit
// one. Encode must mirror any change here.
void XF::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  fontIndex = in.u16();
  formatIndex = in.u16();
  protectionType = in.u16();
  alignment = in.u8();
  rotation = in.u8();
  textProperties = in.u8();
  usedAttributes = in.u8();
  borderLines = in.u32();
  colour1 = in.u32();
  colour2 = in.u16();
}

void XF::Encode(ByteWriter& out) {
  out.u16(fontIndex);
  out.u16(formatIndex);
  out.u16(protectionType);
  out.u8(alignment);
  out.u8(rotation);
  out.u8(textProperties);
  out.u8(usedAttributes);
  out.u32(borderLines);
  out.u32(colour1);
  out.u16(colour2);
}

void Style::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  xfIndex = in.u16();
  // The index must be read first, because STYLE keeps its built-in flag in that first word. The
  // fields of the branch not taken keep their earlier values.
  if (BuiltIn()) {
    identifier = in.u8();
    level = in.u8();
  } else {
    name.Read(in);
  }
}

void Style::Encode(ByteWriter& out) {
  out.u16(xfIndex);
  // Decode, Encode and DataSize must all branch on BuiltIn(); if one differed, the bytes written
  // would not match the size.
  if (BuiltIn()) {
    out.u8(identifier);
    out.u8(level);
  } else {
    name.Write(out);
  }
}

void BoundSheet::Decode(const RecordData& d) {
  ByteReader in(d.data, d.size);
  bofPosition = in.u32();
  visibility = in.u8();
  sheetType = in.u8();
  name.Read(in);
}

void BoundSheet::Encode(ByteWriter& out) {
  // Goes out as it stands, so the sheet's position must be set before this record is encoded.
  out.u32(bofPosition);
  out.u8(visibility);
  out.u8(sheetType);
  name.Write(out);
}


namespace {
// The sizes come in by reference because they are protected members that a free function cannot
// reach. Called from a constructor body, DataSize() resolves to the class being built, so its
// fields must be initialised by then.
template <class R> void InitSizes(R& r, std::uint32_t& dataSize, std::uint32_t& recordSize) {
  dataSize = r.DataSize();
  recordSize = dataSize + 4;
}
}  // namespace

// The argument fills the type field in the data; the record's own type code is BOF whatever is
// passed.
BOF::BOF(std::uint16_t substream) : Record(code::BOF), type(substream) {
  InitSizes(*this, dataSize_, recordSize_);
}
Window1::Window1() : Record(code::WINDOW1) { InitSizes(*this, dataSize_, recordSize_); }
XF::XF() : Record(code::XF) { InitSizes(*this, dataSize_, recordSize_); }
Style::Style() : Record(code::STYLE) { InitSizes(*this, dataSize_, recordSize_); }
BoundSheet::BoundSheet() : Record(code::BOUNDSHEET), name("Sheet1") {
  InitSizes(*this, dataSize_, recordSize_);
}

std::uint32_t Font::DataSize() { return dataSize_ = 14 + name.Size(); }
std::uint32_t Format::DataSize() { return dataSize_ = 2 + format.Size(); }
// A built-in style is 2 + 1 + 1 = 4 bytes; a named one is the index plus the encoded name.
std::uint32_t Style::DataSize() { return dataSize_ = BuiltIn() ? 4 : 2 + name.Size(); }
// The fixed part is 4 + 1 + 1 = 6 bytes. The sum follows the name, so renaming a sheet changes the
// record's size and must come before sizes are added up.
std::uint32_t BoundSheet::DataSize() { return dataSize_ = 6 + name.Size(); }

}  // namespace YExcel::records
