// Compound file: the header and the sector allocation tables (FAT, DIFAT, MiniFAT chains).
#include <algorithm>

#include "storage/format.h"

namespace tessel::storage {
namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The signature of the pre-release format, which Windows reports as an old format.
constexpr std::uint8_t kOldSignature[8] = {0x0E, 0x11, 0xFC, 0x0D, 0xD0, 0xCF, 0x11, 0x0E};

}  // namespace

GUID get_guid(const std::uint8_t* p) {
  GUID g{};
  g.Data1 = get32(p);
  g.Data2 = get16(p + 4);
  g.Data3 = get16(p + 6);
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

void put_guid(std::uint8_t* p, const GUID& g) {
  put32(p, g.Data1);
  put16(p + 4, g.Data2);
  put16(p + 6, g.Data3);
  std::memcpy(p + 8, g.Data4, 8);
}

HRESULT parse_header(const std::uint8_t* b, std::size_t size, Header& h) {
  if (size >= 8 && std::memcmp(b, kOldSignature, 8) == 0) return STG_E_OLDFORMAT;
  if (size < kHeaderSize || std::memcmp(b, kSignature, 8) != 0) return STG_E_FILEALREADYEXISTS;
  h.clsid = get_guid(b + 8);
  h.minor_version = get16(b + 24);
  h.major_version = get16(b + 26);
  if (get16(b + 28) != 0xFFFE) return STG_E_INVALIDHEADER;
  h.sector_shift = get16(b + 30);
  h.mini_sector_shift = get16(b + 32);
  // Version 3 has 512-byte sectors, version 4 has 4096-byte ones; nothing else exists.
  if (!(h.major_version == 3 && h.sector_shift == 9) &&
      !(h.major_version == 4 && h.sector_shift == 12))
    return STG_E_INVALIDHEADER;
  if (h.mini_sector_shift != 6) return STG_E_INVALIDHEADER;
  h.directory_sectors = get32(b + 40);
  h.fat_sectors = get32(b + 44);
  h.first_directory = get32(b + 48);
  h.transaction_signature = get32(b + 52);
  h.mini_stream_cutoff = get32(b + 56);
  if (h.mini_stream_cutoff != kMiniStreamCutoff) return STG_E_INVALIDHEADER;
  h.first_minifat = get32(b + 60);
  h.minifat_sectors = get32(b + 64);
  h.first_difat = get32(b + 68);
  h.difat_sectors = get32(b + 72);
  for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) h.difat[i] = get32(b + 76 + 4 * i);
  return S_OK;
}

void write_header(const Header& h, std::uint8_t* b) {
  std::memset(b, 0, kHeaderSize);
  std::memcpy(b, kSignature, 8);
  // The header's class id is reserved and written as zeros, whatever a foreign writer left.
  put16(b + 24, h.minor_version);
  put16(b + 26, h.major_version);
  put16(b + 28, 0xFFFE);
  put16(b + 30, h.sector_shift);
  put16(b + 32, h.mini_sector_shift);
  put32(b + 40, h.major_version == 3 ? 0 : h.directory_sectors);
  put32(b + 44, h.fat_sectors);
  put32(b + 48, h.first_directory);
  put32(b + 52, h.transaction_signature);
  put32(b + 56, h.mini_stream_cutoff);
  put32(b + 60, h.first_minifat);
  put32(b + 64, h.minifat_sectors);
  put32(b + 68, h.first_difat);
  put32(b + 72, h.difat_sectors);
  for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) put32(b + 76 + 4 * i, h.difat[i]);
}

bool follow_chain(const std::vector<std::uint32_t>& table, std::uint32_t start, std::size_t wanted,
                  std::vector<std::uint32_t>& out) {
  out.clear();
  if (wanted > table.size()) return false;
  if (wanted != 0) out.reserve(wanted);
  std::uint32_t sector = start;
  while (wanted == 0 || out.size() < wanted) {
    if (sector == kEndOfChain && wanted == 0) return true;
    if (sector >= table.size()) return false;  // also every special value
    // A chain can visit each sector once; a longer one has a cycle.
    if (out.size() >= table.size()) return false;
    out.push_back(sector);
    sector = table[sector];
  }
  return true;
}

}  // namespace tessel::storage
