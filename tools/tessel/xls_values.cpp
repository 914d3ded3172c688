// Booleans, errors and formula results from the value records: BOOLERR, FORMULA and the
// STRING (with its CONTINUE records) that follows a formula with a text result.
#include "xls_values.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace tessel::cli {
namespace {

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::string error_text(unsigned code) {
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

// The characters of an XLUnicodeString spread over a STRING record and its CONTINUE records,
// each continuation starting with its own flags byte. Bounded by every piece's size.
std::string unicode_string(const std::vector<std::pair<const std::uint8_t*, std::size_t>>& pieces) {
  if (pieces.empty() || pieces[0].second < 3) return {};
  std::size_t remaining = get16(pieces[0].first);
  bool wide = (pieces[0].first[2] & 1) != 0;
  std::size_t at = 3;
  std::wstring text;
  for (std::size_t i = 0; i < pieces.size() && remaining > 0; ++i) {
    const std::uint8_t* p = pieces[i].first;
    const std::size_t size = pieces[i].second;
    if (i > 0) {
      if (size < 1) break;
      wide = (p[0] & 1) != 0;
      at = 1;
    }
    std::u16string units;
    while (remaining > 0 && at + (wide ? 2 : 1) <= size) {
      units.push_back(wide ? static_cast<char16_t>(get16(p + at)) : static_cast<char16_t>(p[at]));
      at += wide ? 2 : 1;
      --remaining;
    }
    text += platform::from_utf16(units);
  }
  return platform::to_utf8(text);
}

}  // namespace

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

std::vector<SheetValues> scan_values(const std::string& stream) {
  std::vector<SheetValues> sheets;
  const auto* data = reinterpret_cast<const std::uint8_t*>(stream.data());
  const std::size_t size = stream.size();
  int depth = 0;
  SheetValues* sheet = nullptr;  // the worksheet being read, at depth 1
  std::uint32_t pending = 0;     // the formula whose text result the next STRING holds
  bool awaiting_string = false;
  std::vector<std::pair<const std::uint8_t*, std::size_t>> pieces;
  auto finish_string = [&]() {
    if (!pieces.empty() && sheet != nullptr) {
      SheetValues::Value& v = sheet->cells[pending];
      v.kind = SheetValues::Kind::Text;
      v.text = unicode_string(pieces);
    }
    pieces.clear();
  };
  auto note = [&](std::uint16_t row, std::uint16_t column) {
    sheet->rows = std::max(sheet->rows, row + 1);
    sheet->columns = std::max(sheet->columns, column + 1);
    return static_cast<std::uint32_t>(row) << 8 | column;
  };
  for (std::size_t pos = 0; pos + 4 <= size;) {
    const std::uint16_t type = get16(data + pos);
    const std::size_t length = get16(data + pos + 2);
    const std::uint8_t* d = data + pos + 4;
    if (pos + 4 + length > size) break;
    pos += 4 + length;
    if (type == 0x003C && !pieces.empty()) {  // CONTINUE of a STRING
      pieces.emplace_back(d, length);
      continue;
    }
    finish_string();
    if (type == 0x0809 || type == 0x000A) awaiting_string = false;  // no STRING across them
    if (type == 0x0809) {  // BOF
      ++depth;
      if (depth == 1) {
        const bool worksheet = length >= 4 && get16(d + 2) == 0x0010;
        sheet = worksheet ? &sheets.emplace_back() : nullptr;
      }
      continue;
    }
    if (type == 0x000A) {  // EOF
      if (depth > 0) --depth;
      if (depth == 0) sheet = nullptr;
      continue;
    }
    if (sheet == nullptr || depth != 1) continue;
    // A sheet has columns 0-255: a record naming another belongs to no cell.
    if ((type == 0x0205 || type == 0x0006) && length >= 4 && get16(d + 2) > 0xFF) continue;
    if (type == 0x0205 && length >= 8) {  // BOOLERR
      SheetValues::Value& v = sheet->cells[note(get16(d), get16(d + 2))];
      v.kind = d[7] != 0 ? SheetValues::Kind::Error : SheetValues::Kind::Boolean;
      v.text = d[7] != 0 ? error_text(d[6]) : (d[6] != 0 ? "TRUE" : "FALSE");
    } else if (type == 0x0006 && length >= 20) {  // FORMULA
      const std::uint32_t key = note(get16(d), get16(d + 2));
      SheetValues::Value& v = sheet->cells[key];
      const std::uint8_t* r = d + 6;
      awaiting_string = false;
      if (r[6] != 0xFF || r[7] != 0xFF) {
        v.kind = SheetValues::Kind::Number;
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | r[i];
        std::memcpy(&v.number, &bits, sizeof bits);
      } else if (r[0] == 0) {
        v.kind = SheetValues::Kind::Empty;  // until its STRING record
        pending = key;
        awaiting_string = true;
      } else if (r[0] == 1) {
        v.kind = SheetValues::Kind::Boolean;
        v.text = r[2] != 0 ? "TRUE" : "FALSE";
      } else if (r[0] == 2) {
        v.kind = SheetValues::Kind::Error;
        v.text = error_text(r[2]);
      } else {
        v.kind = SheetValues::Kind::Empty;
      }
    } else if (type == 0x0207 && awaiting_string) {  // STRING
      awaiting_string = false;
      pieces.emplace_back(d, length);
    }
  }
  finish_string();
  return sheets;
}

}  // namespace tessel::cli
