// The byte layout of the archive's records (PKWARE APPNOTE), little-endian: local header with
// its extended-timestamp extra field, data descriptor, central header, end of central
// directory, and the ZIP64 forms of them for what passes the 32-bit and 16-bit fields. The
// writer fills the values; these functions lay them out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::zip {

constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionNeededZip64 = 45;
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
constexpr std::size_t kZip64LocalExtraSize = 20;  // tag, size, both sizes
constexpr std::size_t kZip64DescriptorSize = 24;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;

// A 32-bit field holding this value, or a 16-bit one holding 0xFFFF, says "see ZIP64".
constexpr std::uint64_t kZip64Marker = 0xFFFFFFFFu;

// The values one entry shares between its local and central headers.
struct EntryHeader {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t offset = 0;  // of the local header, in the output
  // Both sizes in zip64 extra fields, of the local and the central header (and 8-byte sizes in
  // the data descriptor); otherwise both fit 32 bits. Chosen before the data is written.
  bool zip64_sizes = false;
  // Seconds since 1970 for the "UT" extra fields.
  std::uint32_t modified = 0;
  std::uint32_t accessed = 0;
  std::uint32_t created = 0;
};

// The 30-byte local header alone (rewritten in place once the sizes are known).
std::string local_header(const EntryHeader& e, std::string_view name);
// Local header, name, the zip64 extra field (with zip64_sizes) and the 17-byte "UT" field.
std::string local_record(const EntryHeader& e, std::string_view name);
// 16 bytes, or 24 with zip64_sizes.
std::string data_descriptor(const EntryHeader& e);
// Central header, name, a zip64 extra field with the sizes (zip64_sizes) and the offset (when
// it passes 32 bits), and the 9-byte "UT" field.
std::string central_record(const EntryHeader& e, std::string_view name);
// The end of central directory record, after the zip64 end record and its locator when the
// count passes 16 bits or the size or offset 32 bits (65535 entries still fit).
std::string end_record(std::uint64_t entries, std::uint64_t directory_size,
                       std::uint64_t directory_offset);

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
