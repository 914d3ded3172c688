// Laying out the archive's records.
#include "zip/layout.h"

namespace tessel::zip {
namespace {

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}
// A 32-bit field, or the marker when the value is in a zip64 field instead.
void put32_or_marker(std::string& out, std::uint64_t v, bool zip64) {
  put32(out, zip64 ? static_cast<std::uint32_t>(kZip64Marker) : static_cast<std::uint32_t>(v));
}
void signature(std::string& out, char a, char b) {
  out += 'P';
  out += 'K';
  out += a;
  out += b;
}

// The fields the local and central headers share, from the flags to the name length.
void entry_fields(std::string& out, const EntryHeader& e, std::string_view name) {
  put16(out, e.flags);
  put16(out, e.method);
  put16(out, e.dos_time);
  put16(out, e.dos_date);
  put32(out, e.crc);
  put32_or_marker(out, e.compressed_size, e.zip64_sizes);
  put32_or_marker(out, e.uncompressed_size, e.zip64_sizes);
  put16(out, static_cast<std::uint32_t>(name.size()));
}

bool offset_in_zip64(const EntryHeader& e) { return e.offset >= kZip64Marker; }

// The zip64 extended information field: tag 1, data size, then the values that their 32-bit
// fields mark, in the order uncompressed size, compressed size, offset.
void zip64_extra(std::string& out, const EntryHeader& e, bool sizes, bool offset) {
  put16(out, 0x0001);
  put16(out, (sizes ? 16 : 0) + (offset ? 8 : 0));
  if (sizes) {
    put64(out, e.uncompressed_size);
    put64(out, e.compressed_size);
  }
  if (offset) put64(out, e.offset);
}

// Extended timestamp: tag "UT", data size, flags 7 (modification, access, creation), times.
void timestamp_extra(std::string& out, const EntryHeader& e, bool all_three) {
  out += 'U';
  out += 'T';
  put16(out, all_three ? 13 : 5);
  out += static_cast<char>(7);
  put32(out, e.modified);
  if (all_three) {
    put32(out, e.accessed);
    put32(out, e.created);
  }
}

}  // namespace

std::string local_header(const EntryHeader& e, std::string_view name) {
  std::string out;
  out.reserve(kLocalHeaderSize);
  signature(out, 3, 4);
  put16(out, e.zip64_sizes ? kVersionNeededZip64 : kVersionNeeded);
  entry_fields(out, e, name);
  put16(out, kLocalExtraSize + (e.zip64_sizes ? kZip64LocalExtraSize : 0));
  return out;
}

std::string local_record(const EntryHeader& e, std::string_view name) {
  std::string out = local_header(e, name);
  out.append(name);
  if (e.zip64_sizes) zip64_extra(out, e, true, false);
  timestamp_extra(out, e, true);
  return out;
}

std::string data_descriptor(const EntryHeader& e) {
  std::string out;
  signature(out, 7, 8);
  put32(out, e.crc);
  if (e.zip64_sizes) {
    put64(out, e.compressed_size);
    put64(out, e.uncompressed_size);
  } else {
    put32(out, static_cast<std::uint32_t>(e.compressed_size));
    put32(out, static_cast<std::uint32_t>(e.uncompressed_size));
  }
  return out;
}

std::string central_record(const EntryHeader& e, std::string_view name) {
  std::string out;
  out.reserve(kCentralHeaderSize + name.size() + kCentralExtraSize);
  const bool offset64 = offset_in_zip64(e);
  const bool zip64 = e.zip64_sizes || offset64;
  const std::size_t zip64_size = zip64 ? 4 + (e.zip64_sizes ? 16 : 0) + (offset64 ? 8 : 0) : 0;
  signature(out, 1, 2);
  put16(out, kVersionMadeBy);
  put16(out, zip64 ? kVersionNeededZip64 : kVersionNeeded);
  entry_fields(out, e, name);
  put16(out, static_cast<std::uint32_t>(kCentralExtraSize + zip64_size));
  put16(out, 0);  // comment length
  put16(out, 0);  // disk number start
  put16(out, 0);  // internal attributes
  put32(out, e.external_attributes);
  put32_or_marker(out, e.offset, offset64);
  out.append(name);
  if (zip64) zip64_extra(out, e, e.zip64_sizes, offset64);
  timestamp_extra(out, e, false);
  return out;
}

std::string end_record(std::uint64_t entries, std::uint64_t directory_size,
                       std::uint64_t directory_offset) {
  const bool count64 = entries > 0xFFFF;
  const bool size64 = directory_size >= kZip64Marker;
  const bool offset64 = directory_offset >= kZip64Marker;
  std::string out;
  if (count64 || size64 || offset64) {
    // The zip64 end record follows the directory; the locator gives its offset.
    signature(out, 6, 6);
    put64(out, kZip64EndRecordSize - 12);  // the size of what follows this field
    put16(out, kVersionMadeBy);
    put16(out, kVersionNeededZip64);
    put32(out, 0);  // this disk
    put32(out, 0);  // disk of the central directory
    put64(out, entries);
    put64(out, entries);
    put64(out, directory_size);
    put64(out, directory_offset);
    signature(out, 6, 7);
    put32(out, 0);  // disk of the zip64 end record
    put64(out, directory_offset + directory_size);
    put32(out, 1);  // disks in all
  }
  signature(out, 5, 6);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk of the central directory
  put16(out, count64 ? 0xFFFF : static_cast<std::uint32_t>(entries));
  put16(out, count64 ? 0xFFFF : static_cast<std::uint32_t>(entries));
  put32_or_marker(out, directory_size, size64);
  put32_or_marker(out, directory_offset, offset64);
  put16(out, 0);  // comment length
  return out;
}

DosDateTime dos_date_time(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return DosDateTime{(1 << 5) | 1, 0};
  if (year > 2107) return DosDateTime{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
  DosDateTime d;
  d.date = static_cast<std::uint16_t>(((year - 1980) & 0x7F) << 9 | (month & 0xF) << 5 |
                                      (day & 0x1F));
  d.time = static_cast<std::uint16_t>(hour << 11 | (minute & 0x3F) << 5 | (second / 2));
  return d;
}

DosDateTime dos_date_time_utc(std::int64_t unix_seconds) {
  // Days since 1970 to a civil date (proleptic Gregorian), after H. Hinnant's algorithm.
  std::int64_t days = unix_seconds / 86400;
  std::int64_t rest = unix_seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0) year = 0;
  if (year > 9999) year = 9999;
  return dos_date_time(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                       static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                       static_cast<int>(rest % 60));
}

}  // namespace tessel::zip
