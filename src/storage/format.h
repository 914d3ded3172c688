// The on-disk vocabulary of MS-CFB: header, sector numbers, directory entries, name order.
// Shared by every file of the compound-file component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage_medium.h"

namespace tessel::storage {

// Special sector numbers.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFAu;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFCu;
constexpr std::uint32_t kFatSector = 0xFFFFFFFDu;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFFu;
constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;

constexpr std::uint32_t kHeaderSize = 512;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kDirectoryEntrySize = 128;
// A name holds at most 31 UTF-16 units plus its terminator in the 64-byte field.
constexpr std::size_t kMaxNameLength = 31;
// Version 3 stream sizes are 32-bit and must not pass 2 GiB.
constexpr std::uint64_t kMaxStreamSizeV3 = 0x80000000u;
// Storages nest at most this deep (the root is depth 0). Real documents use a handful of
// levels; the bound keeps every walk of the tree shallow.
constexpr int kMaxStorageDepth = 256;

enum EntryType : std::uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };
enum Color : std::uint8_t { kRed = 0, kBlack = 1 };

inline std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}
inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put64(std::uint8_t* p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v));
  put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

GUID get_guid(const std::uint8_t* p);
void put_guid(std::uint8_t* p, const GUID& g);

// The file header (the first 512 bytes).
struct Header {
  GUID clsid{};
  std::uint16_t minor_version = 0x003E;
  std::uint16_t major_version = 3;
  std::uint16_t sector_shift = 9;
  std::uint16_t mini_sector_shift = 6;
  std::uint32_t directory_sectors = 0;  // always 0 in version 3
  std::uint32_t fat_sectors = 0;
  std::uint32_t first_directory = kEndOfChain;
  std::uint32_t transaction_signature = 0;
  std::uint32_t mini_stream_cutoff = kMiniStreamCutoff;
  std::uint32_t first_minifat = kEndOfChain;
  std::uint32_t minifat_sectors = 0;
  std::uint32_t first_difat = kEndOfChain;
  std::uint32_t difat_sectors = 0;
  std::uint32_t difat[kHeaderDifatEntries];

  Header() { std::fill(std::begin(difat), std::end(difat), kFreeSector); }
  std::uint32_t sector_size() const { return 1u << sector_shift; }
};

// Parses and checks the header. Results: S_OK; STG_E_FILEALREADYEXISTS when the bytes are not
// a compound file at all (no signature: the Windows answer for "not a storage object");
// STG_E_OLDFORMAT for the pre-release signature; STG_E_INVALIDHEADER for a compound file
// header with impossible fields.
HRESULT parse_header(const std::uint8_t* bytes, std::size_t size, Header& out);
// Writes the 512 header bytes.
void write_header(const Header& header, std::uint8_t* out);

// One directory entry as stored.
struct DirectoryRecord {
  std::u16string name;
  std::uint8_t type = kUnused;
  std::uint8_t color = kBlack;
  std::uint32_t left = kNoStream;
  std::uint32_t right = kNoStream;
  std::uint32_t child = kNoStream;
  GUID clsid{};
  std::uint32_t state_bits = 0;
  std::uint64_t ctime = 0;
  std::uint64_t mtime = 0;
  std::uint32_t start = 0;
  std::uint64_t size = 0;
};

// Decodes one 128-byte entry; false when its name field is malformed (odd or oversized length).
bool parse_directory_record(const std::uint8_t* p, DirectoryRecord& out);
void write_directory_record(const DirectoryRecord& record, std::uint8_t* p);

// Names are ordered as the directory tree orders them: shorter first, then unit by unit after
// upper-casing. compare_names("b", "AA") < 0; compare_names("abc", "ABD") < 0; "ab" == "AB".
int compare_names(std::u16string_view a, std::u16string_view b);
char16_t upcase(char16_t c);
// A name an element may be given: 1 to 31 units, none of them '/', '\\', ':' or '!'.
bool valid_element_name(std::u16string_view name);

// Red-black layout of one storage's children, given in name order: fills left, right and
// color for each item and returns the index of the subtree root (kNoStream when empty). The
// tree is the balanced one, black except its incomplete bottom level, which is red.
struct TreeSlot {
  std::uint32_t left = kNoStream;
  std::uint32_t right = kNoStream;
  std::uint8_t color = kBlack;
};
std::uint32_t layout_tree(std::vector<TreeSlot>& slots);

// Follows a chain through an allocation table. Fails (false) on a sector outside the table, a
// special value before `wanted` sectors are found, or more steps than the table has entries
// (a cycle). With `wanted` == 0 the chain is followed to its end-of-chain marker.
bool follow_chain(const std::vector<std::uint32_t>& table, std::uint32_t start, std::size_t wanted,
                  std::vector<std::uint32_t>& out);

// The bytes a compound file lives on: a file (the platform's), or memory in tests.
using Medium = platform::StorageMedium;

}  // namespace tessel::storage
