// Helpers of the workbook tests: streams in memory, a record walker for byte-level checks,
// and files that peers can read (a compound file where the build has one, else the bare
// "Workbook" stream, which xlrd reads as well).
#pragma once

#include <tessel/basic_excel.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/workbook_files.h"

namespace xls_test {

using Bytes = std::vector<std::uint8_t>;

struct RawRecord {
  std::uint16_t type;
  Bytes data;
  std::size_t offset;  // of the header in the stream
};

// The records of a stream as they lie, CONTINUE records included.
std::vector<RawRecord> walk(const Bytes& stream);

Bytes stream_of(YExcel::BasicExcel& book);
bool load_stream(YExcel::BasicExcel& book, const Bytes& stream);

std::uint16_t u16(const Bytes& b, std::size_t at);
std::uint32_t u32(const Bytes& b, std::size_t at);

using tessel_test::load_corpus_file;
using tessel_test::save_for_peer;

// A Python snippet run by /usr/bin/python3 with `path` bound to the file; passes if it exits 0.
void expect_python(const std::string& script, const std::filesystem::path& path,
                   const std::string& what);

// A stream built from records: BOF, globals, ... for reader tests.
struct StreamBuilder {
  Bytes bytes;
  StreamBuilder& record(std::uint16_t type, const Bytes& data);
  StreamBuilder& bof(std::uint16_t substream);
  StreamBuilder& eof() { return record(0x000A, {}); }
  // `count` default XF records, so that the cells' XF indices below it name a record.
  StreamBuilder& xfs(int count);
};

Bytes le16(std::uint16_t v);
Bytes le32(std::uint32_t v);
Bytes cat(std::initializer_list<Bytes> parts);

}  // namespace xls_test
