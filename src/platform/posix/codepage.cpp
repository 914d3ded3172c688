// Code-page conversions on POSIX: the ANSI code page is UTF-8, named code pages go through iconv.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/text.h"

namespace tessel::platform {
namespace {

// Code pages without a case of their own become "CP" and the number, such as 932 to "CP932";
// iconv_open then decides whether the name exists. The longest such name takes 13 bytes with its
// terminator.
std::string iconv_name(unsigned code_page) {
  switch (code_page) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1252: return "CP1252";
    case 28591: return "ISO-8859-1";
    default: {
      char name[16];
      std::snprintf(name, sizeof name, "CP%u", code_page);
      return name;
    }
  }
}

// One iconv pass; returns false at the first character that cannot be converted.
bool convert(const char* to, const char* from, const char* in, std::size_t in_len,
             std::string& out) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  // An encoding unknown to iconv ends here, with `out` empty.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* src = const_cast<char*>(in);
  std::size_t left = in_len;
  char buffer[4096];
  bool ok = true;
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    // E2BIG only means that the buffer is full: src and left have moved on, so the next round
    // continues from there. Other errors stop the pass, including a character cut off at the end
    // of the input, and `out` keeps what came before.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  if (ok) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    // A call without input writes the closing shift sequence that stateful encodings need.
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

std::string to_ansi(std::wstring_view text) { return to_utf8(text); }
std::wstring from_ansi(std::string_view text) { return from_utf8(text); }
unsigned ansi_code_page() { return 65001; }

bool to_code_page(unsigned code_page, std::wstring_view text, std::string& out) {
  std::u16string units = to_utf16(text);
  // The length is in bytes, two for each unit. The units are passed as they lie in memory, which
  // matches "UTF-16LE" on a little-endian machine.
  bool ok = convert(iconv_name(code_page).c_str(), "UTF-16LE",
                    reinterpret_cast<const char*>(units.data()), units.size() * 2, out);
  return ok;
}

bool from_code_page(unsigned code_page, std::string_view bytes, std::wstring& out) {
  std::string utf8;
  bool ok = convert("UTF-8", iconv_name(code_page).c_str(), bytes.data(), bytes.size(), utf8);
  // Set on failure too, to the text converted before the bad byte.
  out = from_utf8(utf8);
  return ok;
}

}  // namespace tessel::platform
