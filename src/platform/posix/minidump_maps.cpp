// The process's memory map as /proc/PID/maps lists it.
#include <fcntl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/minidump_job.h"

namespace tessel::platform::minidump {
namespace {

// Turns the kernel's text listings into the job's mapping table and answers lookups in it.
// parse_maps builds an array that is sorted and free of overlaps, which the binary search in
// find_mapping depends on. measure_residency then streams smaps through the scratch buffer and
// credits sizes to those entries, so the table must be filled first. The field parsers share a
// cursor that treats a newline as the end, so none of them runs into the next line.
struct Cursor {
  const char* p;
  const char* end;
  bool at_end() const { return p == end || *p == '\n'; }
};

// Stops at the first other character without consuming it, so the caller can check the separator.
// A 17th digit fails, since 16 already fill 64 bits.
bool hex_number(Cursor& c, std::uint64_t& value) {
  value = 0;
  int digits = 0;
  while (!c.at_end()) {
    char ch = *c.p;
    unsigned d;
    if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
    else if (ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
    else break;
    if (++digits > 16) return false;
    value = value << 4 | d;
    ++c.p;
  }
  return digits > 0;
}

bool decimal_number(Cursor& c, std::uint64_t& value) {
  value = 0;
  int digits = 0;
  while (!c.at_end() && *c.p >= '0' && *c.p <= '9') {
    // Any 19-digit number fits in 64 bits, so the multiplication below cannot overflow.
    if (++digits > 19) return false;
    value = value * 10 + static_cast<std::uint64_t>(*c.p - '0');
    ++c.p;
  }
  return digits > 0;
}

bool expect(Cursor& c, char ch) {
  if (c.at_end() || *c.p != ch) return false;
  ++c.p;
  return true;
}

void skip_blanks(Cursor& c) {
  while (!c.at_end() && *c.p == ' ') ++c.p;
}

// "7f12a000-7f12b000 r-xp 00001000 08:01 1234   /usr/lib/x.so"
bool parse_line(const char* base, Cursor& c, Mapping& m) {
  if (!hex_number(c, m.start) || !expect(c, '-') || !hex_number(c, m.end) || !expect(c, ' '))
    return false;
  // Later code subtracts start from end and searches half-open ranges, so an empty or reversed one
  // is refused.
  if (m.end <= m.start) return false;
  static const char kLetters[4] = {'r', 'w', 'x', 'p'};
  static const std::uint8_t kFlags[4] = {kRead, kWrite, kExecute, kPrivate};
  m.flags = 0;
  for (int i = 0; i < 4; ++i) {
    if (c.at_end()) return false;
    // Each position accepts only its own letter; '-' or the 's' of a shared mapping leaves the bit
    // clear. "r-xp" gives 0x01 | 0x04 | 0x08 = 0x0D.
    if (*c.p == kLetters[i]) m.flags |= kFlags[i];
    ++c.p;
  }
  if (!expect(c, ' ') || !hex_number(c, m.offset) || !expect(c, ' ')) return false;
  std::uint64_t major, minor;
  if (!hex_number(c, major) || !expect(c, ':') || !hex_number(c, minor) || !expect(c, ' '))
    return false;
  if (!decimal_number(c, m.inode)) return false;
  skip_blanks(c);
  // The path runs to the end of the line, so spaces in it are kept; an anonymous mapping gets size
  // 0.
  const char* path = c.p;
  while (!c.at_end()) ++c.p;
  m.path_at = static_cast<std::uint32_t>(path - base);
  m.path_size = static_cast<std::uint32_t>(c.p - path);
  return true;
}

}  // namespace

std::size_t parse_maps(const char* text, std::size_t size, Mapping* out, std::size_t capacity) {
  std::size_t count = 0;
  Cursor c{text, text + size};
  while (c.p < c.end && count < capacity) {
    Mapping m;
    // A line that starts below the end of the last kept mapping is dropped, which keeps the table
    // sorted and disjoint.
    if (parse_line(text, c, m) && (count == 0 || m.start >= out[count - 1].end)) out[count++] = m;
    while (c.p < c.end && *c.p != '\n') ++c.p;
    if (c.p < c.end) ++c.p;
  }
  return count;
}

// The end is exclusive: with mappings 0x1000-0x2000 and 0x3000-0x4000, address 0x2000 lies in
// neither and gives null.
Mapping* find_mapping(Job& job, std::uint64_t address) {
  std::size_t lo = 0, hi = job.mapping_count;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    const Mapping& m = job.mappings[mid];
    if (address < m.start) hi = mid;
    else if (address >= m.end) lo = mid + 1;
    else return &job.mappings[mid];
  }
  return nullptr;
}

const Mapping* find_mapping(const Job& job, std::uint64_t address) {
  return find_mapping(const_cast<Job&>(job), address);
}

bool path_is(const Job& job, const Mapping& m, const char* name) {
  std::size_t i = 0;
  for (; name[i] != 0; ++i)
    if (i >= m.path_size || job.maps_text[m.path_at + i] != name[i]) return false;
  return i == m.path_size;
}

namespace {

// One line of smaps: a mapping's header starts the record, "Rss:" and "Swap:" add to it.
void smaps_line(Job& job, const char* line, std::size_t size, Mapping*& current) {
  auto field = [&](const char* name, std::size_t n) {
    if (size <= n || std::memcmp(line, name, n) != 0) return false;
    Cursor c{line + n, line + size};
    skip_blanks(c);
    std::uint64_t kb;
    // The limit keeps the shift to bytes from overflowing. Values are added, so Rss and Swap sum
    // up, and a second pass over the same table would count them twice.
    if (current != nullptr && decimal_number(c, kb) && kb < (1ull << 40)) current->resident += kb << 10;
    return true;
  };
  if (field("Rss:", 4) || field("Swap:", 5)) return;
  Cursor c{line, line + size};
  std::uint64_t start;
  // Hex digits alone do not make a header: "AnonHugePages:" begins with the digit A, but no '-'
  // follows.
  if (hex_number(c, start) && expect(c, '-')) {
    current = find_mapping(job, start);
    // If the map changed since it was parsed, the address may fall inside an older mapping; its
    // sizes are then ignored, not credited to the wrong entry.
    if (current != nullptr && current->start != start) current = nullptr;
  }
}

}  // namespace

void measure_residency(Job& job) {
  char path[48];
  proc_path(path, job.pid, "smaps");
  long fd = raw_syscall(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), O_RDONLY | O_CLOEXEC);
  // residency_known stays false, and collect_full_memory then takes mappings whole.
  if (fd < 0) return;
  char* buffer = job.scratch;
  const std::size_t capacity = job.scratch_capacity;
  std::size_t kept = 0;
  Mapping* current = nullptr;
  bool ok = true;
  for (;;) {
    long got = raw_syscall(SYS_read, fd, reinterpret_cast<long>(buffer + kept),
                           static_cast<long>(capacity - kept));
    if (got == -EINTR) continue;
    // Totals from a partial read must not count as known, or mappings not reached would look empty
    // and be left out of a full dump.
    if (got < 0) ok = false;
    if (got <= 0) break;
    std::size_t size = kept + static_cast<std::size_t>(got);
    std::size_t line = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (buffer[i] != '\n') continue;
      smaps_line(job, buffer + line, i - line, current);
      line = i + 1;
    }
    kept = size - line;
    // Without this the next read would ask for 0 bytes, return 0 and pass for the end of the file.
    if (kept == capacity) kept = 0;  // a line longer than the buffer: drop it
    std::memmove(buffer, buffer + line, kept);
  }
  raw_syscall(SYS_close, fd);
  job.residency_known = ok;
}

}  // namespace tessel::platform::minidump
