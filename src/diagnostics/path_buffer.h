// A path of at most 259 characters held in place, for the crash writer's names: building them
// allocates nothing, and a name that would not fit is marked rather than cut.
#pragma once

#include <cstddef>

namespace tessel::diagnostics {

class PathBuffer {
public:
  static constexpr std::size_t kCapacity = 260;  // characters, the terminator included

  PathBuffer() = default;
  explicit PathBuffer(const wchar_t* text) { append(text); }

  PathBuffer& append(const wchar_t* text);
  PathBuffer& append(const PathBuffer& other) { return append(other.c_str()); }
  // A decimal number padded with zeros to at least `width` digits.
  PathBuffer& append_number(unsigned long value, int width);

  const wchar_t* c_str() const { return text_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Something did not fit; the text then holds what came before it.
  bool overflowed() const { return overflowed_; }

  // The folder part, as PathRemoveFileSpecW leaves it: everything before the last separator
  // ('\' or '/' on Windows, '/' elsewhere), the separator kept only for a root.
  //   "C:\dbg\a.dmp" => "C:\dbg"   "C:\a.dmp" => "C:\"   "/tmp/a.dmp" => "/tmp"   "a.dmp" => ""
  PathBuffer folder_part() const;
  // The last component, after the last separator.
  const wchar_t* file_part() const;

  // Copies into a caller's buffer of `size` characters, cut to fit with the terminator.
  void copy_to(wchar_t* out, std::size_t size) const;

private:
  wchar_t text_[kCapacity] = {};
  std::size_t size_ = 0;
  bool overflowed_ = false;
};

}  // namespace tessel::diagnostics
