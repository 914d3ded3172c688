// Parsing /proc/PID/maps lines for the address-space census.
#include "platform/posix/maps_census.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tessel::platform {
namespace {

// Reads maps text line by line into Mapping values and adds up their sizes. for_each_mapping
// splits the text and passes on the lines that parse. census_of_maps runs over it twice, first to
// learn which files are modules and then to count, while mapped_bytes needs one pass. The paths
// are views into the caller's text, which must outlive them.
struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool accessible = false;
  bool executable = false;
  std::string_view path;  // empty for anonymous memory
};

// Moves text past the digits it reads and fails if there are none. Sixteen digits fill 64 bits, so
// the value can't overflow.
bool parse_hex(std::string_view& text, std::uint64_t& value) {
  std::size_t i = 0;
  value = 0;
  for (; i < text.size() && i < 16; ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  if (i == 0) return false;
  text.remove_prefix(i);
  return true;
}

void skip_field(std::string_view& text) {
  while (!text.empty() && text.front() != ' ') text.remove_prefix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// "start-end perms offset dev inode   path"
bool parse_line(std::string_view line, Mapping& m) {
  if (!parse_hex(line, m.start) || line.empty() || line.front() != '-') return false;
  line.remove_prefix(1);
  // Five characters are the space and the four permission letters read below.
  if (!parse_hex(line, m.end) || m.end < m.start || line.size() < 5 || line.front() != ' ')
    return false;
  line.remove_prefix(1);
  std::string_view perms = line.substr(0, 4);
  m.accessible = perms[0] == 'r' || perms[1] == 'w' || perms[2] == 'x';
  m.executable = perms[2] == 'x';
  for (int field = 0; field < 4; ++field) skip_field(line);  // perms, offset, dev, inode
  // The path is the whole rest of the line, so it may contain spaces.
  m.path = line;
  return true;
}

bool is_file(std::string_view path) { return !path.empty() && path.front() == '/'; }
bool is_kernel_image(std::string_view path) { return path == "[vdso]" || path == "[vvar]"; }

template <typename Visit>
void for_each_mapping(std::string_view maps, Visit visit) {
  while (!maps.empty()) {
    std::size_t eol = maps.find('\n');
    std::string_view line = maps.substr(0, eol);
    maps.remove_prefix(eol == std::string_view::npos ? maps.size() : eol + 1);
    Mapping m;
    if (parse_line(line, m)) visit(m);
  }
}

}  // namespace

AddressCensus census_of_maps(std::string_view maps, std::uint64_t limit) {
  std::vector<std::string_view> modules;
  // A module's read-only mappings may come before its executable one, so the modules must be known
  // before counting starts.
  for_each_mapping(maps, [&](const Mapping& m) {
    if (m.executable && is_file(m.path)) modules.push_back(m.path);
  });
  // binary_search below needs sorted paths; duplicates do no harm.
  std::sort(modules.begin(), modules.end());

  AddressCensus census;
  std::uint64_t next = 0;  // the lowest address not yet counted
  for_each_mapping(maps, [&](const Mapping& m) {
    // Clipping to next keeps overlapping lines from being counted twice. With limit 0x5000 and one
    // mapping 1000-3000, free gets 0x1000 here and 0x2000 after the loop.
    std::uint64_t start = std::max(m.start, next);
    std::uint64_t end = std::min(m.end, limit);
    if (start >= end) return;
    census.free += start - next;
    std::uint64_t size = end - start;
    next = end;
    bool image = is_kernel_image(m.path) ||
                 (is_file(m.path) && std::binary_search(modules.begin(), modules.end(), m.path));
    std::uint64_t& total = m.accessible ? census.committed : census.reserved;
    std::uint64_t& by_kind =
        image ? (m.accessible ? census.committed_image : census.reserved_image)
        : is_file(m.path) ? (m.accessible ? census.committed_mapped : census.reserved_mapped)
                          : (m.accessible ? census.committed_private : census.reserved_private);
    total += size;
    by_kind += size;
  });
  if (next < limit) census.free += limit - next;
  return census;
}

std::uint64_t mapped_bytes(std::string_view maps, std::uint64_t limit) {
  std::uint64_t sum = 0;
  for_each_mapping(maps, [&](const Mapping& m) {
    // parse_line rejects an end below the start, so this subtraction can't wrap.
    if (m.start < limit) sum += std::min(m.end, limit) - m.start;
  });
  return sum;
}

}  // namespace tessel::platform
