// Entry names, method choice by name, and the executable test.
#include "zip/entry_rules.h"

#include <algorithm>
#include <cstring>

#include "platform/exact_text.h"
#include "platform/text.h"

namespace tessel::zip {
namespace {

// Turns a raw name into the form the archive stores, and decides two entry properties: whether its
// extension means storing, and whether its bytes look like an executable. The name path normalises
// separators first, tests the result, then converts it to bytes; a caller sees either a complete
// result or a fault with an empty one. The functions share no state, and file contents are reached
// only through the caller's read callback.
constexpr std::size_t kMaxNameLength = 259;
constexpr unsigned kUtf8CodePage = 65001;

bool is_ascii_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Compares whole components, so "a..b" passes. For "a/..", the first pass sees "a" and moves start
// to 2, where ".." matches. Expects '/' separators only.
bool has_parent_component(std::wstring_view name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find(L'/', start);
    if (end == std::wstring_view::npos) end = name.size();
    if (name.substr(start, end - start) == L"..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

NameFault make_entry_name(std::wstring_view zip_name, bool folder, EntryName& out) {
  out = EntryName{};
  // Also guarantees the name is not empty, which front() and back() below rely on.
  if (zip_name.empty() || zip_name.size() > kMaxNameLength) return NameFault::Length;
  std::wstring name(zip_name);
  std::replace(name.begin(), name.end(), L'\\', L'/');
  if (name.front() == L'/') return NameFault::Absolute;
  if (name.size() >= 2 && name[1] == L':' && is_ascii_letter(name[0])) return NameFault::Drive;
  if (has_parent_component(name)) return NameFault::Parent;
  if (folder && name.back() != L'/') name += L'/';
  std::string bytes;
  // An escaped byte of a file name could only be stored as some other character.
  if (platform::has_escaped_byte(name) || !platform::to_ansi_exact(name, bytes))
    return NameFault::Encoding;
  // Counted again because one character may take several bytes, and a folder's added slash counts
  // too: 259 ASCII characters plus the slash make 260 bytes.
  if (bytes.size() > kMaxNameLength) return NameFault::Length;
  const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  out.utf8 = !ascii && platform::ansi_code_page() == kUtf8CodePage;
  out.text = std::move(name);
  out.bytes = std::move(bytes);
  return NameFault::None;
}

const char* name_fault_text(NameFault fault) {
  switch (fault) {
    case NameFault::None: return "it can be stored";
    case NameFault::Length: return "it is empty or longer than 259 characters or bytes";
    case NameFault::Absolute: return "it is an absolute path";
    case NameFault::Drive: return "it begins with a drive letter";
    case NameFault::Parent: return "it has a '..' component";
    case NameFault::Encoding:
      return "it has characters the archive's code page cannot hold";
  }
  return "";
}

bool stored_by_name(std::wstring_view name) {
  static constexpr std::wstring_view kCompressed[] = {L".Z",   L".zip", L".zoo", L".arc",
                                                      L".lzh", L".arj", L".gz",  L".tgz"};
  // A dot in a folder name does no harm: "a.zip/readme" gives ".zip/readme", which equals no known
  // extension.
  std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring_view::npos) return false;
  std::wstring_view ext = name.substr(dot);
  // Folds ASCII only, so the locale has no effect; both sides are folded because the table itself
  // holds ".Z".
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
  // Little-endian: 80 00 00 00 gives 128. The top byte is widened to unsigned before its shift,
  // which could otherwise reach an int's sign bit.
  std::uint32_t header = static_cast<std::uint32_t>(dos[60]) | dos[61] << 8 | dos[62] << 16 |
                         static_cast<std::uint32_t>(dos[63]) << 24;
  // Added in 64 bits, since 0xFFFFFFF0 + 52 would wrap to 36 in 32 bits and pass. An offset of 128
  // needs a file of at least 181 bytes.
  if (static_cast<std::uint64_t>(header) + 52 >= file_size) return false;
  unsigned char sig[4] = {};
  if (read_at(header, sig, sizeof sig) != static_cast<std::int64_t>(sizeof sig)) return false;
  if ((sig[0] == 'M' && sig[1] == 'Z') || (sig[0] == 'N' && sig[1] == 'E') ||
      (sig[0] == 'L' && sig[1] == 'E'))
    return true;
  return sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0;
}

}  // namespace tessel::zip
