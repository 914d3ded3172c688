// A small INI reader for POSIX, written to answer as GetPrivateProfileStringW does for a
// section and key lookup.
#include <cwctype>

#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace tessel::platform {
namespace {

// Looks up one key in one section of an INI file and copies its value, or the fallback, into the
// caller's buffer. The file is read afresh on each call and walked line by line, with a flag
// telling whether the current line lies in the wanted section. Section names, keys and values pass
// through the same trimming, which also drops the carriage return of CRLF lines, and the first
// matching key ends the search.
std::wstring_view trim(std::wstring_view s) {
  while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == L' ' || s.back() == L'\t' || s.back() == L'\r'))
    s.remove_suffix(1);
  return s;
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return false;
  return true;
}

// Cuts the value to fit and returns the length without the terminator: "hello" with size 4 stores
// "hel" and returns 3. The zero check must come first, or size - 1 would wrap around.
unsigned store(std::wstring_view value, wchar_t* buffer, unsigned size) {
  if (buffer == nullptr || size == 0) return 0;
  std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
  value.copy(buffer, n);
  buffer[n] = L'\0';
  return static_cast<unsigned>(n);
}

}  // namespace

unsigned get_private_profile_string(const wchar_t* section, const wchar_t* key,
                                    const wchar_t* fallback, wchar_t* buffer, unsigned size,
                                    const std::wstring& file) {
  std::wstring def(trim(fallback != nullptr ? fallback : L""));
  std::string bytes;
  if (section == nullptr || key == nullptr || !read_file(file, bytes))
    return store(def, buffer, size);
  // A byte order mark left in place would stand before the first bracket and hide that section.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::wstring text = from_utf8(bytes);

  bool in_section = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find(L'\n', pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring_view line = trim(std::wstring_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == L';') continue;
    if (line.front() == L'[') {
      std::size_t close = line.find(L']');
      // A header without its closing bracket still counts: "[main" names the section "main".
      std::wstring_view name = line.substr(1, close == std::wstring_view::npos ? line.size() - 1
                                                                               : close - 1);
      in_section = same_name(trim(name), trim(section));
      continue;
    }
    if (!in_section) continue;
    std::size_t eq = line.find(L'=');
    if (eq == std::wstring_view::npos) continue;
    if (!same_name(trim(line.substr(0, eq)), trim(key))) continue;
    std::wstring_view value = trim(line.substr(eq + 1));
    // Quotes go after trimming, so blanks inside them survive. The length check keeps a lone quote
    // from counting as a pair.
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return store(value, buffer, size);
  }
  return store(def, buffer, size);
}

}  // namespace tessel::platform
