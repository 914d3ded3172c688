// The byte layout of the archive's records (PKWARE APPNOTE, without ZIP64), little-endian:
// local header with its extended-timestamp extra field, data descriptor, central header,
// end of central directory. The writer fills the values; these functions lay them out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::zip {

constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionMadeBy = 0x0B17;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagFastDeflate = 0x0004;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8Name = 0x0800;

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLocalExtraSize = 17;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kCentralExtraSize = 9;
constexpr std::size_t kDescriptorSize = 16;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kEncryptionHeaderSize = 12;

// The values one entry shares between its local and central headers.
struct EntryHeader {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t external_attributes = 0;
  std::uint32_t offset = 0;  // of the local header, in the output
  // Seconds since 1970 for the "UT" extra fields.
  std::uint32_t modified = 0;
  std::uint32_t accessed = 0;
  std::uint32_t created = 0;
};

// The 30-byte local header alone (rewritten in place once the sizes are known).
std::string local_header(const EntryHeader& e, std::string_view name);
// Local header, name and the 17-byte extra field.
std::string local_record(const EntryHeader& e, std::string_view name);
std::string data_descriptor(const EntryHeader& e);
// Central header, name and the 9-byte extra field.
std::string central_record(const EntryHeader& e, std::string_view name);
std::string end_record(std::uint16_t entries, std::uint32_t directory_size,
                       std::uint32_t directory_offset);

struct DosDateTime {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

// MS-DOS date and time of a calendar time; years outside 1980..2107, which the fields cannot
// hold, become the nearest end of that range.
//   1980-01-01 00:00:00 => date 0x0021, time 0x0000
//   2024-02-29 13:45:31 => date 0x585D, time 0x6DAF   (seconds are halved, rounding down)
DosDateTime dos_date_time(int year, int month, int day, int hour, int minute, int second);
// The same for seconds since 1970 taken as UTC.
DosDateTime dos_date_time_utc(std::int64_t unix_seconds);

}  // namespace tessel::zip
