// Compound file: directory entries, the order of names and the red-black layout of
// each storage's children.
#include <algorithm>

#include "storage/format.h"

namespace tessel::storage {

// Simple upper-case mapping of the scripts that occur in element names: Latin (with the
// Vietnamese letters of Latin Extended Additional), Greek, Cyrillic, Armenian, full-width
// Latin. 'a' => 'A', U+00E9 => U+00C9, U+00FF => U+0178, U+03C2 => U+03A3, U+0451 => U+0401,
// U+1EA1 => U+1EA0, U+FF41 => U+FF21; anything else maps to itself.
char16_t upcase(char16_t c) {
  auto odd_to_even = [](char16_t u) { return (u & 1) ? static_cast<char16_t>(u - 1) : u; };
  auto even_to_odd = [](char16_t u) { return (u & 1) ? u : static_cast<char16_t>(u - 1); };
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return odd_to_even(c);
  if (c >= 0x139 && c <= 0x148) return even_to_odd(c);
  if (c >= 0x14A && c <= 0x177) return odd_to_even(c);
  if (c == 0x17A || c == 0x17C || c == 0x17E) return static_cast<char16_t>(c - 1);
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 0x25);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return static_cast<char16_t>(c - 0x3F);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return odd_to_even(c);
  if (c >= 0x4C1 && c <= 0x4CE) return even_to_odd(c);
  if (c == 0x4CF) return 0x4C0;
  if (c >= 0x4D0 && c <= 0x52F) return odd_to_even(c);
  if (c >= 0x561 && c <= 0x586) return static_cast<char16_t>(c - 0x30);
  if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return odd_to_even(c);
  if (c >= 0x2170 && c <= 0x217F) return static_cast<char16_t>(c - 0x10);
  if (c >= 0x24D0 && c <= 0x24E9) return static_cast<char16_t>(c - 0x1A);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

int compare_names(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = upcase(a[i]), y = upcase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool valid_element_name(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
  return true;
}

bool parse_directory_record(const std::uint8_t* p, DirectoryRecord& r) {
  std::uint16_t name_bytes = get16(p + 64);
  r.type = p[66];
  r.color = p[67];
  r.left = get32(p + 68);
  r.right = get32(p + 72);
  r.child = get32(p + 76);
  r.clsid = get_guid(p + 80);
  r.state_bits = get32(p + 96);
  r.ctime = get64(p + 100);
  r.mtime = get64(p + 108);
  r.start = get32(p + 116);
  r.size = get64(p + 120);
  r.name.clear();
  if (r.type == kUnused) return true;
  if (name_bytes > 64 || (name_bytes & 1) != 0) return false;
  // The length counts the terminator; the name ends at the first zero unit in any case.
  std::size_t units = name_bytes / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char16_t c = static_cast<char16_t>(get16(p + 2 * i));
    if (c == 0) break;
    r.name.push_back(c);
  }
  return r.name.size() <= kMaxNameLength;
}

void write_directory_record(const DirectoryRecord& r, std::uint8_t* p) {
  std::memset(p, 0, kDirectoryEntrySize);
  std::size_t units = std::min(r.name.size(), kMaxNameLength);
  for (std::size_t i = 0; i < units; ++i) put16(p + 2 * i, r.name[i]);
  put16(p + 64, r.type == kUnused ? 0 : static_cast<std::uint16_t>(2 * (units + 1)));
  p[66] = r.type;
  p[67] = r.color;
  put32(p + 68, r.left);
  put32(p + 72, r.right);
  put32(p + 76, r.child);
  put_guid(p + 80, r.clsid);
  put32(p + 96, r.state_bits);
  put64(p + 100, r.ctime);
  put64(p + 108, r.mtime);
  put32(p + 116, r.start);
  put64(p + 120, r.size);
}

namespace {

// Builds the subtree over slots[lo, hi) and returns its root. Midpoint splits give a tree
// whose levels 0 .. full-1 are complete; nodes on level `full` (the incomplete one) are red,
// so every path to a leaf passes `full` black nodes and no red node has a red child.
std::uint32_t build(std::vector<TreeSlot>& slots, std::size_t lo, std::size_t hi, int depth,
                    int full) {
  if (lo >= hi) return kNoStream;
  std::size_t mid = lo + (hi - lo) / 2;
  slots[mid].left = build(slots, lo, mid, depth + 1, full);
  slots[mid].right = build(slots, mid + 1, hi, depth + 1, full);
  slots[mid].color = depth >= full ? kRed : kBlack;
  return static_cast<std::uint32_t>(mid);
}

}  // namespace

std::uint32_t layout_tree(std::vector<TreeSlot>& slots) {
  int full = 0;  // floor(log2(n + 1))
  for (std::size_t n = slots.size() + 1; n > 1; n >>= 1) ++full;
  return build(slots, 0, slots.size(), 0, full);
}

}  // namespace tessel::storage
