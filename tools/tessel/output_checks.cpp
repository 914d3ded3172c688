// Output checks by file identity and by the leading bytes of what would be replaced.
#include "output_checks.h"

#include <cstring>

#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

// Whether the first bytes of a file are those of `kind`:
//   ZipArchive  "PK\3\4" (an entry), "PK\5\6" (an empty archive), "PK\7\8" (split)
//   Workbook    D0 CF 11 E0 A1 B1 1A E1 (a compound file)
bool looks_like(const unsigned char* head, std::size_t size, OutputKind kind) {
  if (kind == OutputKind::ZipArchive)
    return size >= 4 && head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) ||
            (head[2] == 7 && head[3] == 8));
  static const unsigned char kCompoundFile[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return size >= 8 && std::memcmp(head, kCompoundFile, 8) == 0;
}

const char* kind_name(OutputKind kind) {
  return kind == OutputKind::ZipArchive ? "a zip archive" : "an Excel workbook (compound file)";
}

}  // namespace

bool check_output(const std::string& output, const std::vector<std::string>& inputs,
                  OutputKind kind, bool force, std::string& error) {
  if (output == "-") return true;
  const std::wstring out = platform::from_utf8(output);
  const platform::PathKind what = platform::path_kind(out);
  if (what == platform::PathKind::Folder) {
    error = "'" + output + "' is a folder";
    return false;
  }
  if (what != platform::PathKind::File) return true;
  for (const std::string& input : inputs) {
    if (input != "-" && platform::same_file(out, platform::from_utf8(input))) {
      error = "'" + output + "' is also an input" +
              (input == output ? std::string() : " ('" + input + "')") +
              ": it would be destroyed by what is read from it";
      return false;
    }
  }
  if (force) return true;
  platform::File file;
  if (!file.open(out, platform::File::Mode::Read)) return true;  // the writer reports why
  unsigned char head[8] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    const std::int64_t n = file.read(head + got, sizeof head - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0 || looks_like(head, got, kind)) return true;
  error = "'" + output + "' exists and is not " + kind_name(kind) +
          "; give --force to replace it";
  return false;
}

}  // namespace tessel::cli
