// Fixed-size path text for the crash writer.
#include "diagnostics/path_buffer.h"

#include "platform/fs.h"

namespace tessel::diagnostics {
namespace {

// Builds, splits and copies path text in a fixed array, keeping the length and the terminator in
// step so the text can be read after any call.
bool is_separator(wchar_t c) {
  wchar_t native = platform::path_separator();
  return c == native || (native == L'\\' && c == L'/');
}

}  // namespace

PathBuffer& PathBuffer::append(const wchar_t* text) {
  if (text == nullptr) return *this;
  for (; *text != 0; ++text) {
    // Keeps one slot for the terminator: 259 characters fit, and the next one sets the mark.
    if (size_ + 1 >= kCapacity) {
      overflowed_ = true;
      break;
    }
    text_[size_++] = *text;
  }
  text_[size_] = 0;
  return *this;
}

PathBuffer& PathBuffer::append_number(unsigned long value, int width) {
  wchar_t digits[24];
  int n = 0;
  // Runs at least once, so 0 yields a digit. Digits arrive lowest first and are reversed below: 7
  // at width 2 is stored as "70" and appended as "07".
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 20);
  while (n < width && n < 20) digits[n++] = L'0';
  wchar_t text[24];
  int i = 0;
  while (n > 0) text[i++] = digits[--n];
  text[i] = 0;
  return append(text);
}

PathBuffer PathBuffer::folder_part() const {
  PathBuffer out;
  std::size_t cut = size_;
  while (cut > 0 && !is_separator(text_[cut - 1])) --cut;
  if (cut == 0) return out;
  // For "C:\a.dmp" cut is 3 and keep 2, and the colon raises keep back to 3.
  std::size_t keep = cut - 1;
  // A root keeps its separator: "/" and "C:\".
  if (keep == 0 || (keep == 2 && text_[1] == L':')) keep = cut;
  for (std::size_t i = 0; i < keep; ++i) out.text_[i] = text_[i];
  out.size_ = keep;
  out.text_[keep] = 0;
  return out;
}

const wchar_t* PathBuffer::file_part() const {
  std::size_t start = size_;
  while (start > 0 && !is_separator(text_[start - 1])) --start;
  return text_ + start;
}

void PathBuffer::copy_to(wchar_t* out, std::size_t size) const {
  if (out == nullptr || size == 0) return;
  // `size` includes the terminator: "abcdef" into 4 characters gives "abc".
  std::size_t n = size_ < size - 1 ? size_ : size - 1;
  for (std::size_t i = 0; i < n; ++i) out[i] = text_[i];
  out[n] = 0;
}

}  // namespace tessel::diagnostics
