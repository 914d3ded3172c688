// The two string forms of BIFF8. 8-bit characters are "compressed" UTF-16: each byte is the low
// half of a UTF-16 unit, that is Latin-1.
//
//   short string: count (8-bit), flags (8-bit, bit 0 = UTF-16), characters
//   long string:  count (16-bit), flags, [runs (16-bit) if bit 3], [phonetic size (32-bit) if
//                 bit 2], characters, 4 bytes per run, phonetic block
#pragma once

#include <cstdint>
#include <string>

#include "xls/byte_io.h"

namespace YExcel {

constexpr std::size_t kMaxShortString = 255;
constexpr std::size_t kMaxLongString = 32767;

// Latin-1 <-> UTF-16 units; units above 0xFF narrow to '?'.
std::u16string WidenLatin1(const std::string& text);
std::string NarrowLatin1(const std::u16string& text);
bool FitsLatin1(const std::u16string& text);

class ShortString {
public:
  ShortString() = default;
  explicit ShortString(const char* text) { Set(text); }
  explicit ShortString(const wchar_t* text) { Set(text); }

  void Set(const char* text);
  void Set(const wchar_t* text);

  bool IsWide() const { return wide_; }
  // The 8-bit text (meaningful when !IsWide()) and the wide text (when IsWide()).
  char* Narrow() { return narrow_.data(); }
  wchar_t* Wide() { return text_.data(); }
  const std::string& NarrowText() const { return narrow_; }
  const std::wstring& WideText() const { return text_; }

  // Stream form; a text beyond 255 characters is cut when written.
  std::uint32_t Size() const;
  void Read(ByteReader& in);
  void Write(ByteWriter& out) const;

private:
  std::string narrow_;
  std::wstring text_;
  std::u16string units_;  // text_ as UTF-16, what the stream holds
  bool wide_ = false;
};

class LongString {
public:
  LongString() = default;
  void Set(const char* text);
  void Set(const wchar_t* text);

  bool IsWide() const { return (flags_ & 1) != 0; }
  std::uint8_t Flags() const { return flags_; }
  const std::string& NarrowText() const { return narrow_; }
  const std::u16string& Units() const { return units_; }

  // Written form: count, flags 0 or 1, characters (cut at 32767); no runs, no phonetic block.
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

}  // namespace YExcel
