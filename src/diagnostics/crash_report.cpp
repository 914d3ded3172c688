// The crash report: four tagged sections of exception, product, system and process facts.
#include "diagnostics/crash_report.h"

#include <tessel/cstring.h>
#include <tessel/sys_err_dump.h>

#include <atomic>

#include "diagnostics/os_text.h"
#include "platform/private_file.h"
#include "platform/text.h"

namespace tessel::diagnostics {
namespace {

// Collects facts about the process and the machine into one record, formats them as wide text,
// turns that into bytes and stores them in a private file. write_report runs these steps in order
// and creates the file first, so a path that cannot be created ends the call before any fact is
// gathered. The formatting step reads only the record it is given, so a hand-filled record yields
// a predictable text.
constexpr const char* kProductName = "Tessel";
constexpr double kMegabyte = 1048576.0;

// Each byte becomes one wide character. The loop variable is unsigned so that a byte above 127
// maps to 128-255 instead of being sign-extended.
std::wstring widen(const std::string& text) {
  std::wstring out;
  for (unsigned char c : text) out += static_cast<wchar_t>(c);
  return out;
}

// Rounds down to whole megabytes: 1572864 bytes give 1. The signed result matches the %lld of its
// callers.
long long megabytes(std::uint64_t bytes) { return static_cast<long long>(bytes / 1048576); }

}  // namespace

std::string four_part_version(const std::string& version) {
  std::string out = version.empty() ? std::string("0") : version;
  int parts = 1;
  for (char c : out)
    if (c == '.') ++parts;
  for (; parts < 4; ++parts) out += ".0";
  return out;
}

ReportFacts gather_report_facts(int type, int level) {
  ReportFacts facts;
  facts.exception_type = type;
  facts.dump_level = level;
  facts.product_name = kProductName;
  facts.product_version = four_part_version(TESSEL_VERSION_STRING);
  facts.os = os_text();
  // Resets the record so that nothing a failed query may have left in it reaches the report.
  if (!platform::memory_status(facts.memory)) facts.memory = {};
  facts.census = platform::address_census();
  facts.error_count = CQvSysErrDump::GetErrCount();
  facts.gui = platform::gui_resources();
  return facts;
}

std::wstring report_text(const ReportFacts& f) {
  CStringW text;
  text += L"<ExceptionInfo>\n";
  text.AppendFormat(L" ExceptionType: %s\n", f.exception_type == 0 ? L"Unhandled" : L"SEH");
  text.AppendFormat(L" DumpLevel: %s\n", f.dump_level == 0 ? L"Normal" : L"Full");
  text += L"</ExceptionInfo>\n\n";

  text += L"<ProductInfo>\n";
  text += (L" Product name: " + widen(f.product_name) + L"\n").c_str();
  text += (L" Version: " + widen(f.product_version) + L"\n").c_str();
  text += L"</ProductInfo>\n\n";

  text += L"<SystemInfo>\n";
  text += (L" OS: " + f.os + L"\n").c_str();
  text.AppendFormat(L" Total Physical Memory: %lld MB\n", megabytes(f.memory.total_physical));
  text.AppendFormat(L" Available Physical Memory: %lld MB\n",
                    megabytes(f.memory.available_physical));
  text.AppendFormat(L" Total virtual Memory: %lld MB\n", megabytes(f.memory.total_virtual));
  text.AppendFormat(L" Available virtual Memory: %lld MB\n",
                    megabytes(f.memory.available_virtual));
  text += L"</SystemInfo>\n\n";

  const platform::AddressCensus& c = f.census;
  text += L"<ProcessInfo>\n";
  text.AppendFormat(L" Error Count: %d\n", static_cast<int>(f.error_count));
  // These figures are divided as doubles, so fractions survive: 1572864 bytes print as 1.50.
  text.AppendFormat(
      L" Total:%.2f MB  \n Free:%.2f MB \n Commit:%.2f MB (Img:%.2f MB Map:%.2f MB Pri:%.2f MB) "
      L"\n Reserved:%.2f MB (Img:%.2f MB Map:%.2f MB Pri:%.2f MB)",
      c.total() / kMegabyte, c.free / kMegabyte, c.committed / kMegabyte,
      c.committed_image / kMegabyte, c.committed_mapped / kMegabyte,
      c.committed_private / kMegabyte, c.reserved / kMegabyte, c.reserved_image / kMegabyte,
      c.reserved_mapped / kMegabyte, c.reserved_private / kMegabyte);
  // The format above ends without a line feed, so this one closes the Reserved line before the
  // handle counts.
  text += L"\n";
  text.AppendFormat(L" GDI resource handle count: %d\n", static_cast<int>(f.gui.gdi));
  text.AppendFormat(L" User resource handle count: %d\n", static_cast<int>(f.gui.user));
  text += L"</ProcessInfo>\n\n";
  return text.str();
}

std::string report_bytes(const std::wstring& text) {
  std::string narrow = platform::to_ansi(text);
  std::string out;
  // Room for one added CR per 16 bytes; a text with shorter lines still works, as the string
  // grows.
  out.reserve(narrow.size() + narrow.size() / 16);
  for (char ch : narrow) {
    // Expects bare line feeds: a CR LF already in the text would come out as CR CR LF.
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

bool write_report(const std::wstring& path, int type, int level) {
  platform::PrivateFile file;
  if (!file.create(path.c_str(), platform::PrivateFile::Sharing::ReadWrite)) return false;
  std::string bytes = report_bytes(report_text(gather_report_facts(type, level)));
  // A failed write short-circuits, so commit is reached only with all the bytes written.
  return file.write(bytes.data(), bytes.size()) && file.commit();
}

}  // namespace tessel::diagnostics
