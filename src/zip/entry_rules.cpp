// Method choice by name, and the executable test.
#include "zip/entry_rules.h"

#include <cstring>

namespace tessel::zip {

bool stored_by_name(std::wstring_view name) {
  static constexpr std::wstring_view kCompressed[] = {L".Z",   L".zip", L".zoo", L".arc",
                                                      L".lzh", L".arj", L".gz",  L".tgz"};
  std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring_view::npos) return false;
  std::wstring_view ext = name.substr(dot);
  auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; };
  for (std::wstring_view known : kCompressed) {
    if (known.size() != ext.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i) same = lower(ext[i]) == lower(known[i]);
    if (same) return true;
  }
  return false;
}

bool is_executable(std::uint64_t file_size, const ReadAt& read_at) {
  if (file_size <= 40) return false;
  unsigned char dos[64] = {};
  std::size_t want = file_size < sizeof dos ? static_cast<std::size_t>(file_size) : sizeof dos;
  if (read_at(0, dos, want) != static_cast<std::int64_t>(want)) return false;
  if (dos[0] != 'M' || dos[1] != 'Z' || want < 64) return false;
  std::uint32_t header = static_cast<std::uint32_t>(dos[60]) | dos[61] << 8 | dos[62] << 16 |
                         static_cast<std::uint32_t>(dos[63]) << 24;
  if (static_cast<std::uint64_t>(header) + 52 >= file_size) return false;
  unsigned char sig[4] = {};
  if (read_at(header, sig, sizeof sig) != static_cast<std::int64_t>(sizeof sig)) return false;
  if ((sig[0] == 'M' && sig[1] == 'Z') || (sig[0] == 'N' && sig[1] == 'E') ||
      (sig[0] == 'L' && sig[1] == 'E'))
    return true;
  return sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0;
}

}  // namespace tessel::zip
