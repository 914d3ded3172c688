// CStringW: the wide string class of Tessel's signatures, with the ATL members its callers use.
#pragma once

#include <cstdarg>
#include <string>

#include <tessel/export.h>

class TESSEL_API CStringW {
public:
  CStringW() = default;
  CStringW(const wchar_t* text) : text_(text != nullptr ? text : L"") {}
  CStringW(const wchar_t* text, int length)
      : text_(text != nullptr && length > 0 ? std::wstring(text, static_cast<size_t>(length))
                                            : std::wstring()) {}
  CStringW(wchar_t c, int repeat = 1) : text_(repeat > 0 ? static_cast<size_t>(repeat) : 0, c) {}
  explicit CStringW(const std::wstring& text) : text_(text) {}
  // Narrow text is taken in the ANSI code page.
  CStringW(const char* text);
  CStringW(const CStringW&) = default;
  CStringW(CStringW&&) noexcept = default;
  CStringW& operator=(const CStringW&) = default;
  CStringW& operator=(CStringW&&) noexcept = default;
  CStringW& operator=(const wchar_t* text) {
    text_ = text != nullptr ? text : L"";
    return *this;
  }
  ~CStringW() = default;

  const wchar_t* GetString() const { return text_.c_str(); }
  operator const wchar_t*() const { return text_.c_str(); }
  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  wchar_t GetAt(int index) const { return text_.at(static_cast<size_t>(index)); }
  wchar_t operator[](int index) const { return GetAt(index); }
  void Truncate(int length) {
    if (length >= 0 && static_cast<size_t>(length) < text_.size())
      text_.resize(static_cast<size_t>(length));
  }

  // printf-style formatting with the Windows meanings: %s and %c take wide arguments, %S and
  // %hs narrow ones, %p prints 16 upper-case hex digits.
  void Format(const wchar_t* format, ...);
  void FormatV(const wchar_t* format, va_list args);
  void AppendFormat(const wchar_t* format, ...);

  // White space as the C library's iswspace classifies it.
  CStringW& Trim();
  CStringW& TrimLeft();
  CStringW& TrimRight();

  // Entry `id` of the library's string table; false (and the string unchanged) if absent.
  bool LoadString(unsigned int id);

  int Compare(const wchar_t* other) const;
  int CompareNoCase(const wchar_t* other) const;

  CStringW& operator+=(const CStringW& other) {
    text_ += other.text_;
    return *this;
  }
  CStringW& operator+=(const wchar_t* other) {
    if (other != nullptr) text_ += other;
    return *this;
  }
  CStringW& operator+=(wchar_t c) {
    text_ += c;
    return *this;
  }
  friend CStringW operator+(const CStringW& a, const CStringW& b) {
    CStringW r(a);
    r += b;
    return r;
  }
  friend CStringW operator+(const CStringW& a, const wchar_t* b) {
    CStringW r(a);
    r += b;
    return r;
  }
  friend CStringW operator+(const wchar_t* a, const CStringW& b) {
    CStringW r(a);
    r += b;
    return r;
  }
  friend bool operator==(const CStringW& a, const CStringW& b) { return a.text_ == b.text_; }
  friend bool operator==(const CStringW& a, const wchar_t* b) { return a.Compare(b) == 0; }
  friend bool operator!=(const CStringW& a, const CStringW& b) { return a.text_ != b.text_; }
  friend bool operator!=(const CStringW& a, const wchar_t* b) { return a.Compare(b) != 0; }
  friend bool operator<(const CStringW& a, const CStringW& b) { return a.text_ < b.text_; }

  const std::wstring& str() const { return text_; }

private:
  std::wstring text_;
};
