// Cells as CSV fields: texts read in the compact form the cells keep them in (8-bit, or
// UTF-16 units) and written as UTF-8 without a copy per cell; formula results from the
// formula's cached result bytes.
#include "xls_values.h"

#include <charconv>
#include <cstring>

#include "platform/text.h"
#include "xls/cells/cell_text.h"

namespace tessel::cli {

using YExcel::BasicExcelCell;
using YExcel::CellAccess;

namespace {

// The most UTF-8 bytes one unit of each kind can become in a field: a quote doubles to two
// bytes, a Latin-1 character takes two, a UTF-16 unit three (a pair, four for its two units).
constexpr std::size_t kLatin1Bytes = 2, kUtf8Bytes = 2, kUtf16Bytes = 3;

char* put_utf8(char* p, char32_t c) {
  if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
  } else {
    if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *p++ = static_cast<char>(0x80 | (c & 0x3F));
  return p;
}

}  // namespace

FieldBuffer::FieldBuffer(std::size_t capacity)
    : data_(new char[capacity]), capacity_(capacity) {}

void FieldBuffer::put(const char* text, std::size_t n) {
  std::memcpy(room(n), text, n);
  size_ += n;
}

void FieldBuffer::grow(std::size_t n) {
  std::size_t capacity = capacity_ * 2;
  while (capacity - size_ < n) capacity *= 2;
  std::unique_ptr<char[]> data(new char[capacity]);
  std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

struct CellWriter::Formula {
  YExcel::Worksheet::CellTable::RowBlock::CellBlock block;
  Formula() { block.SetType(YExcel::records::code::FORMULA); }
};

CellWriter::CellWriter(const CsvStyle& style) : style_(style), formula_(new Formula) {
  for (unsigned char c : {static_cast<unsigned char>(style.separator),
                          static_cast<unsigned char>(style.quote), static_cast<unsigned char>('\n'),
                          static_cast<unsigned char>('\r')})
    if (c < 0x80) special_[c] = 1;
  specials_[0] = static_cast<unsigned char>(style.separator);
  specials_[1] = static_cast<unsigned char>(style.quote);
}

CellWriter::~CellWriter() = default;

// One pass over the text: written as it comes, and made a quoted field (the bytes so far moved
// up by one for the opening quote) at the first character that needs it. A quote character
// always needs it, so every quote written doubled is inside the quotes.
//   abc => abc     a,b => "a,b"     say "hi" => "say ""hi"""
// `wide` writes a character from 0x80 on (it may take the next unit with it).
template <class Unit, class Wide>
void CellWriter::field(FieldBuffer& out, const Unit* text, std::size_t n, std::size_t unit_bytes,
                       Wide wide) {
  char* const start = out.room(n * unit_bytes + 2);
  char* p = start;
  bool quoted = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = text[i];
    if (c >= 0x80) {
      p = wide(p, i);
      continue;
    }
    // Most ASCII comes in runs that need no quoting: eight characters at a time while it does.
    if (n - i >= 8 && plain8(text + i, p)) {
      i += 7;
      p += 8;
      continue;
    }
    if (special_[c] != 0) {
      if (!quoted) {
        std::memmove(start + 1, start, static_cast<std::size_t>(p - start));
        *start = style_.quote;
        ++p;
        quoted = true;
      }
      if (c == static_cast<unsigned char>(style_.quote)) *p++ = style_.quote;
    }
    *p++ = static_cast<char>(c);
  }
  if (quoted) *p++ = style_.quote;
  out.commit(p);
}

// Whether the eight units from `text` are ASCII that needs no quoting; if so they are written
// to `p`. Bytes are tested eight at once, a byte per lane: a lane is zero after XOR with the
// character it equals, and (v - 0x01..) & ~v & 0x80.. marks the zero lanes.
bool CellWriter::plain8(const unsigned char* text, char* p) const {
  std::uint64_t w;
  std::memcpy(&w, text, 8);
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto zero_lane = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  std::uint64_t bad = w & kHighs;
  for (unsigned char c : specials_) bad |= zero_lane(w ^ (c * kOnes));
  if (bad != 0) return false;
  std::memcpy(p, text, 8);
  return true;
}

bool CellWriter::plain8(const char16_t* text, char* p) const {
  char16_t any = 0;
  for (int k = 0; k < 8; ++k) any |= text[k];
  if (any >= 0x80) return false;
  for (int k = 0; k < 8; ++k) {
    if (special_[text[k]] != 0) return false;
    p[k] = static_cast<char>(text[k]);
  }
  return true;
}

void CellWriter::latin1(FieldBuffer& out, const unsigned char* text, std::size_t n) {
  field(out, text, n, kLatin1Bytes, [&](char* p, std::size_t i) { return put_utf8(p, text[i]); });
}

void CellWriter::utf8(FieldBuffer& out, const char* chars, std::size_t n) {
  const auto* text = reinterpret_cast<const unsigned char*>(chars);
  field(out, text, n, kUtf8Bytes, [&](char* p, std::size_t i) {
    *p = static_cast<char>(text[i]);
    return p + 1;
  });
}

void CellWriter::utf16(FieldBuffer& out, const char16_t* text, std::size_t n) {
  field(out, text, n, kUtf16Bytes, [&](char* p, std::size_t& i) {
    const char32_t c = text[i];
    if (c < 0xD800 || c >= 0xE000) return put_utf8(p, c);
    if (c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      const char32_t pair = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      return put_utf8(p, pair);
    }
    return put_utf8(p, 0xFFFD);
  });
}

void CellWriter::number(FieldBuffer& out, double value) {
  char* start = out.room(32);
  const auto done = std::to_chars(start, start + 32, value);
  if (!style_.numbers_may_clash) return out.commit(done.ptr);
  char text[32];
  const auto n = static_cast<std::size_t>(done.ptr - start);
  std::memcpy(text, start, n);
  utf8(out, text, n);
}

void CellWriter::formula(FieldBuffer& out, const BasicExcelCell& cell) {
  auto* f = formula_->block.As<YExcel::records::Formula>();
  f->string.present = false;
  if (!CellAccess::GetFormula(cell, &formula_->block)) return;
  const std::uint8_t* r = f->result;
  auto word = [&](const char* text) { utf8(out, text, std::strlen(text)); };
  if (r[6] != 0xFF || r[7] != 0xFF) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | r[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    number(out, value);
  } else if (r[0] == 0) {  // text, in the STRING record that followed the formula
    if (f->string.present) utf16(out, f->string.text.data(), f->string.text.size());
  } else if (r[0] == 1) {
    word(r[2] != 0 ? "TRUE" : "FALSE");
  } else if (r[0] == 2) {
    word(error_text(r[2]));
  }
  // 3: an empty text; anything else is no value either.
}

void CellWriter::cell(FieldBuffer& out, const BasicExcelCell* cell) {
  if (cell == nullptr) return;
  switch (cell->Type()) {
    case BasicExcelCell::INT:
      if (cell->IsBoolean()) {
        const char* text = cell->GetInteger() != 0 ? "TRUE" : "FALSE";
        utf8(out, text, std::strlen(text));
      } else {
        number(out, cell->GetInteger());
      }
      break;
    case BasicExcelCell::DOUBLE: number(out, cell->GetDouble()); break;
    case BasicExcelCell::STRING: {
      const YExcel::CellText* text = CellAccess::Text(*cell);
      latin1(out, text->Chars<unsigned char>(), text->length);
      break;
    }
    case BasicExcelCell::WSTRING: {
      const YExcel::CellText* text = CellAccess::Text(*cell);
      if (CellAccess::Form(*cell) == YExcel::kWcharText) {
        // Characters UTF-16 cannot hold, set through the API: never read from a file.
        const std::string bytes = platform::to_utf8(cell->GetWString());
        utf8(out, bytes.data(), bytes.size());
      } else {
        utf16(out, text->Chars<char16_t>(), text->length);
      }
      break;
    }
    case BasicExcelCell::FORMULA: formula(out, *cell); break;
    default: {
      int code = 0;
      if (cell->GetError(code)) {
        const char* text = error_text(static_cast<unsigned>(code));
        utf8(out, text, std::strlen(text));
      }
      break;
    }
  }
}

const char* error_text(unsigned code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return "#N/A";
  }
}

void append_latin1(std::string& out, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

}  // namespace tessel::cli
