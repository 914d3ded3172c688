// The fields of `tessel xls cat`: each cell as a user sees it (texts of both kinds, numbers in
// their shortest exact form, Booleans, errors, the cached results of formulas), encoded to
// UTF-8 and quoted as RFC 4180 asks in one pass, straight into the output's buffer.
#pragma once

#include <tessel/basic_excel.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessel::cli {

struct CsvStyle {
  char separator = ',';
  char quote = '"';
  bool numbers_may_clash = false;  // the separator or quote can appear in a number's text
};

// Bytes on their way to the output: room is asked for before it is written, the buffer grows
// only when one field needs more than it has, and the owner empties it when it likes.
class FieldBuffer {
public:
  explicit FieldBuffer(std::size_t capacity = std::size_t{1} << 20);
  // Space for `n` more bytes at the end; write them, then commit the new end.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void put(char c) {
    *room(1) = c;
    ++size_;
  }
  void put(const char* text, std::size_t n);

  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }

private:
  void grow(std::size_t n);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_;
};

// Writes cells as fields. Holds a formula record that it reuses for every formula cell.
class CellWriter {
public:
  explicit CellWriter(const CsvStyle& style);
  ~CellWriter();
  CellWriter(const CellWriter&) = delete;
  CellWriter& operator=(const CellWriter&) = delete;

  // The cell's field; nothing for an empty cell (or null).
  void cell(FieldBuffer& out, const YExcel::BasicExcelCell* cell);
  // 8-bit text as a field: Latin-1 characters, or bytes that are UTF-8 already.
  void latin1(FieldBuffer& out, const unsigned char* text, std::size_t n);
  void utf8(FieldBuffer& out, const char* text, std::size_t n);
  // UTF-16 code units as a field: a surrogate pair is one character, a lone surrogate U+FFFD.
  void utf16(FieldBuffer& out, const char16_t* units, std::size_t n);
  void number(FieldBuffer& out, double value);

private:
  struct Formula;
  template <class Unit, class Wide>
  void field(FieldBuffer& out, const Unit* text, std::size_t n, std::size_t unit_bytes, Wide wide);
  void formula(FieldBuffer& out, const YExcel::BasicExcelCell& cell);
  bool plain8(const unsigned char* text, char* p) const;
  bool plain8(const char16_t* text, char* p) const;

  const CsvStyle style_;
  // Per ASCII character: 0 plain, 1 a character that makes the field quoted.
  unsigned char special_[128] = {};
  // The same four characters for testing eight bytes at once: separator, quote, LF, CR.
  unsigned char specials_[4] = {0, 0, '\n', '\r'};
  std::unique_ptr<Formula> formula_;
};

// The text of a BIFF8 error code: 0x07 => "#DIV/0!", 0x2A => "#N/A"; unknown codes => "#N/A".
const char* error_text(unsigned code);

// Latin-1 (BIFF8's 8-bit text) to UTF-8.
void append_latin1(std::string& out, const char* text);

}  // namespace tessel::cli
