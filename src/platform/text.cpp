// The encoding conversions that do not depend on the target: UTF-8 and UTF-16 against wchar_t.
#include "platform/text.h"

#include "platform/crt_space.h"

namespace tessel::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;
// The lone surrogates that stand for bytes 0x80..0xFF in escaped text.
constexpr char32_t kFirstEscape = 0xDC80;
constexpr char32_t kLastEscape = 0xDCFF;

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Walks wide text as code points; lone surrogates come out as they are.
template <typename F>
void for_each_code_point(std::wstring_view text, F&& f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (kWideIsUtf16) c &= 0xFFFF;
    if (kWideIsUtf16 && c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      char32_t d = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
      if (d >= 0xDC00 && d < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      }
    }
    f(c);
  }
}

// Decodes UTF-8 into `out`; a byte that starts no valid sequence becomes the character
// `invalid` gives for it, and decoding goes on with the next byte. Overlong forms, surrogates
// and values past U+10FFFF are invalid. No byte gives more than one unit (a 4-byte sequence
// gives two in UTF-16), so the text is written straight into room of the input's length.
template <typename Invalid>
void decode_utf8(std::string_view s, std::wstring& out, Invalid&& invalid) {
  out.resize(s.size());
  wchar_t* o = out.data();
  auto put = [&o](char32_t c) {
    if (kWideIsUtf16 && c >= 0x10000) {
      c -= 0x10000;
      *o++ = static_cast<wchar_t>(0xD800 + (c >> 10));
      *o++ = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      *o++ = static_cast<wchar_t>(c);
    }
  };
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      *o++ = static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    int len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      put(invalid(b));
      ++i;
      continue;
    }
    char32_t c = b & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (t & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      put(invalid(b));
      ++i;
      continue;
    }
    put(c);
    i += len;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

}  // namespace

std::string to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = kReplacement;
    put_utf8(out, c);
  });
  return out;
}

std::wstring from_utf8(std::string_view s) {
  std::wstring out;
  from_utf8(s, out);
  return out;
}

void from_utf8(std::string_view s, std::wstring& out) {
  decode_utf8(s, out, [](unsigned char) { return kReplacement; });
}

std::wstring from_utf8_escaped(std::string_view bytes) {
  std::wstring out;
  decode_utf8(bytes, out, [](unsigned char b) { return kFirstEscape + (b - 0x80); });
  return out;
}

bool has_escaped_byte(std::wstring_view text) {
  for (wchar_t w : text) {
    auto c = static_cast<char32_t>(w) & (kWideIsUtf16 ? 0xFFFF : 0xFFFFFFFF);
    if (c >= kFirstEscape && c <= kLastEscape) return true;
  }
  return false;
}

bool to_utf8_escaped(std::wstring_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  bool ok = true;
  bool escaped = false;
  for_each_code_point(text, [&](char32_t c) {
    if (c >= kFirstEscape && c <= kLastEscape) {
      out += static_cast<char>(0x80 + (c - kFirstEscape));
      escaped = true;
    } else if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      ok = false;
    } else {
      put_utf8(out, c);
    }
  });
  // Escaped bytes that join into a valid sequence would name what that sequence names.
  if (ok && escaped && from_utf8_escaped(out) != text) ok = false;
  if (!ok) out.clear();
  return ok;
}

std::u16string to_utf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  if (kWideIsUtf16) {
    for (wchar_t c : text) out += static_cast<char16_t>(c);
    return out;
  }
  for (wchar_t w : text) {
    char32_t c = static_cast<char32_t>(w);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else if (c > 0x10FFFF) {
      out += static_cast<char16_t>(kReplacement);
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::size_t utf16_length(std::wstring_view text) {
  if (kWideIsUtf16) return text.size();
  std::size_t units = text.size();
  for (wchar_t w : text) {
    const char32_t c = static_cast<char32_t>(w);
    units += c >= 0x10000 && c <= 0x10FFFF;
  }
  return units;
}

std::wstring from_utf16(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (!kWideIsUtf16 && c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

void append_utf16le(std::string& out, std::wstring_view text) {
  for (char16_t u : to_utf16(text)) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
}

bool is_wide_space(wchar_t c) { return is_crt_space(c); }

}  // namespace tessel::platform
