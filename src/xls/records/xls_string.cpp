// Short and long strings of BIFF8.
#include "xls/records/xls_string.h"

#include "xls/records/record.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace YExcel {

// Holds BIFF8 text either as 8-bit characters or as UTF-16 units, and moves it between memory and
// record bytes. Set and Read pick one form and empty the other, and Size and Write follow that
// choice. Size clips to the same maximum as Write, so the two agree byte for byte on overlong
// text.
std::u16string WidenLatin1(const std::string& text) {
  std::u16string out(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  return out;
}

std::string NarrowLatin1(const std::u16string& text) {
  std::string out(text.size(), '\0');
  // Works unit by unit, so a character stored as a surrogate pair becomes two question marks.
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
  return out;
}

bool FitsLatin1(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; });
}

namespace records {

void ShortString::Set(const char* text) {
  narrow_ = text ? text : "";
  text_.clear();
  units_.clear();
  wide_ = false;
}

// Where wchar_t has 32 bits, units_ can be longer than text_, so Size and Write count units_. Null
// is stored as an empty wide string.
void ShortString::Set(const wchar_t* text) {
  text_ = text ? text : L"";
  units_ = tessel::platform::to_utf16(text_);
  narrow_.clear();
  wide_ = true;
}

std::uint32_t ShortString::Size() const {
  if (wide_) return 2 + 2 * static_cast<std::uint32_t>(std::min(units_.size(), kMaxShortString));
  return 2 + static_cast<std::uint32_t>(std::min(narrow_.size(), kMaxShortString));
}

void ShortString::Read(ByteReader& in) {
  std::uint8_t count = in.u8();
  std::uint8_t flags = in.u8();
  if (flags & 1) {
    const std::uint8_t* p = in.bytes(2u * count);
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) units[i] = get16(p + 2 * i);
    // The conversion has to come before units is moved from.
    text_ = tessel::platform::from_utf16(units);
    units_ = std::move(units);
    narrow_.clear();
    wide_ = true;
  } else {
    const std::uint8_t* p = in.bytes(count);
    narrow_.assign(reinterpret_cast<const char*>(p), count);
    text_.clear();
    units_.clear();
    wide_ = false;
  }
}

void ShortString::Write(ByteWriter& out) const {
  if (wide_) {
    std::size_t count = std::min(units_.size(), kMaxShortString);
    out.u8(static_cast<std::uint8_t>(count));
    out.u8(1);
    for (std::size_t i = 0; i < count; ++i) out.u16(units_[i]);
  } else {
    std::size_t count = std::min(narrow_.size(), kMaxShortString);
    out.u8(static_cast<std::uint8_t>(count));
    out.u8(0);
    out.bytes(narrow_.data(), count);
  }
}

void LongString::Set(const char* text) {
  narrow_ = text ? text : "";
  units_.clear();
  flags_ = 0;
}

void LongString::Set(const wchar_t* text) {
  units_ = tessel::platform::to_utf16(text ? text : L"");
  narrow_.clear();
  flags_ = 1;
}

void LongString::SetUnits(std::u16string units) {
  units_ = std::move(units);
  narrow_.clear();
  flags_ = 1;
}

std::wstring LongString::WideText() const {
  if (IsWide()) return tessel::platform::from_utf16(units_);
  std::wstring out(narrow_.size(), L'\0');
  // Going through unsigned char keeps a byte such as 0xE9 at U+00E9 where char is signed, instead
  // of sign-extending it.
  for (std::size_t i = 0; i < narrow_.size(); ++i)
    out[i] = static_cast<wchar_t>(static_cast<unsigned char>(narrow_[i]));
  return out;
}

std::uint32_t LongString::Size() const {
  if (IsWide()) return 3 + 2 * static_cast<std::uint32_t>(std::min(units_.size(), kMaxLongString));
  return 3 + static_cast<std::uint32_t>(std::min(narrow_.size(), kMaxLongString));
}

void LongString::Read(ByteReader& in) {
  std::uint16_t count = in.u16();
  flags_ = in.u8();
  // The run count and phonetic size are there only when their flag bits are set, in this order,
  // ahead of the characters.
  runs_ = (flags_ & 8) ? in.u16() : 0;
  phoneticSize_ = (flags_ & 4) ? in.u32() : 0;
  if (flags_ & 1) {
    const std::uint8_t* p = in.bytes(2u * count);
    units_.assign(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) units_[i] = get16(p + 2 * i);
    narrow_.clear();
  } else {
    const std::uint8_t* p = in.bytes(count);
    narrow_.assign(reinterpret_cast<const char*>(p), count);
    units_.clear();
  }
  // Formatting runs (4 bytes each) and phonetic data are stepped over, leaving the reader just
  // past the string. With count 3, flags 9 and 2 runs, that is 2 + 1 + 2 + 6 + 8 = 19 bytes.
  in.skip(4u * runs_);
  in.skip(phoneticSize_);
}

void LongString::Write(ByteWriter& out) const {
  if (IsWide()) {
    std::size_t count = std::min(units_.size(), kMaxLongString);
    out.u16(static_cast<std::uint16_t>(count));
    // Writes a plain 1 rather than flags_, because no runs or phonetic data follow; the bits kept
    // from Read would announce them.
    out.u8(1);
    for (std::size_t i = 0; i < count; ++i) out.u16(units_[i]);
  } else {
    std::size_t count = std::min(narrow_.size(), kMaxLongString);
    out.u16(static_cast<std::uint16_t>(count));
    out.u8(0);
    out.bytes(narrow_.data(), count);
  }
}

}  // namespace records
}  // namespace YExcel
