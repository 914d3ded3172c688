// A small reader of the archives the writer makes, for checking fields byte by byte: the end
// record (and the zip64 end record with its locator), the central headers and the local
// headers they point to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zip_test {

struct CentralEntry {
  std::uint16_t made_by = 0, needed = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0, attributes = 0;
  // With the values of a zip64 extra field in place of the 32-bit fields it stands for.
  std::uint64_t compressed = 0, uncompressed = 0, offset = 0;
  std::string name, extra;
};

struct LocalEntry {
  std::uint16_t needed = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0, compressed = 0, uncompressed = 0;
  std::string name, extra;
  std::size_t data_offset = 0;  // where the entry's data begins
};

struct ArchiveView {
  std::string error;  // empty when the archive parsed
  std::vector<CentralEntry> entries;
  std::uint64_t directory_size = 0, directory_offset = 0;
  std::size_t end_offset = 0;   // of the end record, or of the zip64 end record when there is one
  bool zip64_end = false;       // a zip64 end record and locator before the end record

  bool ok() const { return error.empty(); }
};

std::uint16_t get16(const std::string& b, std::size_t at);
std::uint32_t get32(const std::string& b, std::size_t at);
std::uint64_t get64(const std::string& b, std::size_t at);

// Offsets in the archive are positions in `bytes` (the whole file, prefix included), or, with
// a `base`, positions in a file of which `bytes` is the part from `base` on.
ArchiveView parse_archive(const std::string& bytes, std::uint64_t base = 0);
// The local header of an entry; `ok` false when it is not where the directory says.
bool parse_local(const std::string& bytes, const CentralEntry& entry, LocalEntry& local);

}  // namespace zip_test
