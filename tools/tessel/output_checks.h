// What every command that writes a file checks first: that the output is none of its inputs,
// and that it would not replace a file of another kind unless asked to (--force).
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

enum class OutputKind { ZipArchive, Workbook };

// False with `error` set when `output` ("-" is standard output, always allowed) is a folder,
// is the same file as one of `inputs` (by identity, whatever the names), or is an existing,
// non-empty file that is not of `kind` while `force` is not set.
bool check_output(const std::string& output, const std::vector<std::string>& inputs,
                  OutputKind kind, bool force, std::string& error);

}  // namespace tessel::cli
