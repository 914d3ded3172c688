// CStringW members that need the platform: narrow conversion, formatting, trimming, the
// string table.
#include <tessel/cstring.h>

#include <cwctype>

#include "platform/crt_space.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/wide_format.h"

CStringW::CStringW(const char* text)
    : text_(text != nullptr ? tessel::platform::from_ansi(text) : std::wstring()) {}

void CStringW::FormatV(const wchar_t* format, va_list args) {
  text_ = tessel::platform::format_wide(format, args);
}

void CStringW::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CStringW::AppendFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // The new text is complete before the append starts, so an argument may point into this string's
  // own buffer.
  text_ += tessel::platform::format_wide(format, args);
  va_end(args);
}

CStringW& CStringW::TrimLeft() {
  std::size_t i = 0;
  while (i < text_.size() && tessel::platform::is_crt_space(text_[i])) ++i;
  text_.erase(0, i);
  return *this;
}

CStringW& CStringW::TrimRight() {
  std::size_t n = text_.size();
  while (n > 0 && tessel::platform::is_crt_space(text_[n - 1])) --n;
  text_.resize(n);
  return *this;
}

// Trimming the right end first leaves fewer characters for the erase in TrimLeft to shift; a
// string of spaces is already empty by then.
CStringW& CStringW::Trim() { return TrimRight().TrimLeft(); }

bool CStringW::LoadString(unsigned int id) {
  // Loaded into a local so that a failed lookup leaves the current text as it was.
  std::wstring text;
  if (!tessel::platform::load_string(id, text)) return false;
  text_ = text;
  return true;
}

int CStringW::Compare(const wchar_t* other) const {
  int r = text_.compare(other != nullptr ? other : L"");
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Null compares as empty. Unlike Compare, which goes by the stored length, this stops at the first
// terminator in the text.
int CStringW::CompareNoCase(const wchar_t* other) const {
  const wchar_t* a = text_.c_str();
  const wchar_t* b = other != nullptr ? other : L"";
  for (;; ++a, ++b) {
    wint_t x = std::towlower(static_cast<wint_t>(*a));
    wint_t y = std::towlower(static_cast<wint_t>(*b));
    // Also handles unequal lengths: "ab" against "ABC" meets 0 against 'c' in the third round and
    // gives -1. Past this test, a terminator in one string means both have ended.
    if (x != y) return x < y ? -1 : 1;
    if (*a == L'\0') return 0;
  }
}
