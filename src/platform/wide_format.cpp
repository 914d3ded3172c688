// The wide formatter behind CStringW::Format. Numbers are rendered by the narrow snprintf, whose
// output is ASCII on every target; strings and characters are handled here.
#include "platform/wide_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/text.h"

namespace tessel::platform {
namespace {

// Expands a printf-style format in one pass from left to right. Each specification is parsed into
// flags, width, precision and size, and its letter then decides how the argument is read. Numbers
// go through a rebuilt narrow specification and snprintf, which also pads them; pointers,
// characters and strings become a body that pad fills out. The arguments come from a single
// va_list in order, so a branch that reads the wrong type also spoils the ones after it.
enum class Size { Default, Char, Short, Long, LongLong, Size, IntMax, PtrDiff, LongDouble };

// The body is never cut. A width of -1 (none given) makes fill negative, so nothing is added;
// width 5 with a body of 2 gives fill 3.
void pad(std::wstring& out, std::wstring_view body, int width, bool left) {
  int fill = width - static_cast<int>(body.size());
  if (!left && fill > 0) out.append(static_cast<std::size_t>(fill), L' ');
  out += body;
  if (left && fill > 0) out.append(static_cast<std::size_t>(fill), L' ');
}

// The step through unsigned char keeps a byte of 0x80 or more from being sign-extended where char
// is signed.
void append_ascii(std::wstring& out, const char* s) {
  for (; *s != '\0'; ++s) out += static_cast<wchar_t>(static_cast<unsigned char>(*s));
}

}  // namespace

std::wstring format_wide(const wchar_t* format, va_list args_in) {
  std::wstring out;
  if (format == nullptr) return out;
  va_list args;
  // Arguments are read from a copy, so the caller's list is not advanced here; va_end at the
  // bottom pairs with this.
  va_copy(args, args_in);
  const wchar_t* p = format;
  while (*p != L'\0') {
    if (*p != L'%') {
      out += *p++;
      continue;
    }
    // Kept at the percent sign, so that an unfinished or unknown specification can be copied out
    // as written.
    const wchar_t* start = p++;
    // Only an immediate second percent sign is the escape; "%5%" goes on through the parser and
    // ends in the default case, copied unchanged.
    if (*p == L'%') {
      out += L'%';
      ++p;
      continue;
    }
    std::string flags;
    while (*p != L'\0' && std::wcschr(L"-+ #0", *p) != nullptr) flags += static_cast<char>(*p++);
    int width = -1;
    if (*p == L'*') {
      width = va_arg(args, int);
      // A negative width passed for * means left alignment: -8 acts as the flag '-' with width 8.
      if (width < 0) {
        flags += '-';
        width = -width;
      }
      ++p;
    } else {
      while (*p >= L'0' && *p <= L'9') width = (width < 0 ? 0 : width * 10) + (*p++ - L'0');
    }
    int precision = -1;
    if (*p == L'.') {
      ++p;
      // A dot with no digits means precision 0, which differs from -1, no precision. A negative
      // value passed for * stays negative and so counts as none given.
      precision = 0;
      if (*p == L'*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= L'0' && *p <= L'9') precision = precision * 10 + (*p++ - L'0');
      }
    }
    Size size = Size::Default;
    bool narrow_text = false, wide_text = false;
    if (*p == L'h') {
      ++p;
      size = Size::Short;
      narrow_text = true;
      // narrow_text stays set for hh, so %hhs reads narrow text just as %hs does.
      if (*p == L'h') { ++p; size = Size::Char; }
    } else if (*p == L'l') {
      ++p;
      size = Size::Long;
      wide_text = true;
      if (*p == L'l') { ++p; size = Size::LongLong; }
    } else if (*p == L'L') {
      ++p;
      size = Size::LongDouble;
    } else if (*p == L'I') {
      if (p[1] == L'6' && p[2] == L'4') { p += 3; size = Size::LongLong; }
      else if (p[1] == L'3' && p[2] == L'2') { p += 3; size = Size::Default; }
      else { ++p; size = Size::Size; }
    } else if (*p == L'z') { ++p; size = Size::Size; }
    else if (*p == L'j') { ++p; size = Size::IntMax; }
    else if (*p == L't') { ++p; size = Size::PtrDiff; }

    wchar_t conv = *p;
    // The format ended inside a specification, so its text is copied from the percent sign: "ab%5"
    // gives "ab%5".
    if (conv == L'\0') {
      out.append(start);
      break;
    }
    ++p;
    bool left = flags.find('-') != std::string::npos;
    char conversion[64];
    char buffer[512];
    // Rebuilds the specification for snprintf from the parsed parts, with any * already replaced
    // by its number. The length is the one of the variable passed, not the one in the format:
    // "%-8.3hd" becomes "%-8.3lld", because v is a long long.
    auto numeric_spec = [&](const char* length, char c) {
      char width_text[16] = "", precision_text[16] = "";
      if (width >= 0) std::snprintf(width_text, sizeof width_text, "%d", width);
      if (precision >= 0) std::snprintf(precision_text, sizeof precision_text, ".%d", precision);
      std::snprintf(conversion, sizeof conversion, "%%%s%s%s%s%c", flags.c_str(), width_text,
                    precision_text, length, c);
    };
    switch (conv) {
      case L'd': case L'i': {
        long long v;
        switch (size) {
          // Small integers arrive promoted to int, so they are read as int and then cut to their
          // size: %hhd of 200 prints -56.
          case Size::Char: v = static_cast<signed char>(va_arg(args, int)); break;
          case Size::Short: v = static_cast<short>(va_arg(args, int)); break;
          case Size::Long: v = va_arg(args, long); break;
          case Size::LongLong: v = va_arg(args, long long); break;
          case Size::Size: case Size::PtrDiff: v = va_arg(args, std::ptrdiff_t); break;
          case Size::IntMax: v = va_arg(args, std::intmax_t); break;
          default: v = va_arg(args, int); break;
        }
        numeric_spec("ll", 'd');
        std::snprintf(buffer, sizeof buffer, conversion, v);
        append_ascii(out, buffer);
        break;
      }
      case L'u': case L'o': case L'x': case L'X': {
        unsigned long long v;
        switch (size) {
          // Cutting to the unsigned type drops the promoted sign bits: %hx of -1 prints ffff, not
          // ffffffff.
          case Size::Char: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          case Size::Short: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
          case Size::Long: v = va_arg(args, unsigned long); break;
          case Size::LongLong: v = va_arg(args, unsigned long long); break;
          case Size::Size: case Size::PtrDiff: v = va_arg(args, std::size_t); break;
          case Size::IntMax: v = va_arg(args, std::uintmax_t); break;
          default: v = va_arg(args, unsigned); break;
        }
        numeric_spec("ll", static_cast<char>(conv));
        std::snprintf(buffer, sizeof buffer, conversion, v);
        append_ascii(out, buffer);
        break;
      }
      case L'p': {
        auto v = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
        // Two digits per pointer byte, zero-filled. Width and '-' are applied by pad afterwards;
        // the other flags and the precision have no effect.
        std::snprintf(buffer, sizeof buffer, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                      static_cast<unsigned long long>(v));
        pad(out, std::wstring(buffer, buffer + std::strlen(buffer)), width, left);
        break;
      }
      case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A': {
        // long double is a type of its own in a variable argument list, so it needs its own va_arg
        // and the L length; a float arrives as double.
        if (size == Size::LongDouble) {
          long double v = va_arg(args, long double);
          numeric_spec("L", static_cast<char>(conv));
          std::snprintf(buffer, sizeof buffer, conversion, v);
        } else {
          double v = va_arg(args, double);
          numeric_spec("", static_cast<char>(conv));
          std::snprintf(buffer, sizeof buffer, conversion, v);
        }
        append_ascii(out, buffer);
        break;
      }
      case L'c': case L'C': {
        // The capital letter swaps the default: %c is wide unless h is given, %C is narrow unless
        // l is given.
        bool narrow = conv == L'C' ? !wide_text : narrow_text;
        int v = va_arg(args, int);
        std::wstring body = narrow ? from_ansi(std::string(1, static_cast<char>(v)))
                                   : std::wstring(1, static_cast<wchar_t>(v));
        pad(out, body, width, left);
        break;
      }
      case L's': case L'S': {
        bool narrow = conv == L'S' ? !wide_text : narrow_text;
        std::wstring body;
        if (narrow) {
          const char* s = va_arg(args, const char*);
          if (s == nullptr) s = "(null)";
          std::size_t n = std::strlen(s);
          // Precision counts bytes of the narrow text, before conversion, not the characters that
          // come out.
          if (precision >= 0 && static_cast<std::size_t>(precision) < n) n = static_cast<std::size_t>(precision);
          body = from_ansi(std::string_view(s, n));
        } else {
          const wchar_t* s = va_arg(args, const wchar_t*);
          if (s == nullptr) s = L"(null)";
          std::size_t n = std::wcslen(s);
          // Precision is an upper limit in wchar_t units: %.2s of L"abc" gives "ab", and %.9s
          // gives all of it.
          if (precision >= 0 && static_cast<std::size_t>(precision) < n) n = static_cast<std::size_t>(precision);
          body.assign(s, n);
        }
        pad(out, body, width, left);
        break;
      }
      default:
        // p is already past the letter, so the copy includes it. No argument is read for the
        // letter itself.
        out.append(start, p);
        break;
    }
  }
  va_end(args);
  return out;
}

}  // namespace tessel::platform
