// The crash report text: what the report says, apart from where the figures come from and
// how the file is written.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system_info.h"

namespace tessel::diagnostics {

// Everything the report prints.
struct ReportFacts {
  int exception_type = 0;  // 0 Unhandled, else SEH
  int dump_level = 0;      // 0 Normal, else Full
  std::string product_name;     // 8-bit, widened character by character
  std::string product_version;  // four numbers joined by points
  std::wstring os;
  platform::MemoryStatus memory;
  platform::AddressCensus census;
  std::uint32_t error_count = 0;
  platform::GuiResources gui;
};

// The facts of this process and machine now, for a report of `type` and `level`.
ReportFacts gather_report_facts(int type, int level);

// The four sections, each line ending in a line feed.
std::wstring report_text(const ReportFacts& facts);

// The bytes of the file: the text in the ANSI code page ('?' for what it cannot hold), each
// line feed stored as CR LF.
std::string report_bytes(const std::wstring& text);

// "1.0.0" => "1.0.0.0": the product version with four numbers.
std::string four_part_version(const std::string& version);

// Writes the report to `path`, replacing a file of that name only with a complete new one.
// False (with nothing written) when the file cannot be made.
bool write_report(const std::wstring& path, int type, int level);

}  // namespace tessel::diagnostics
