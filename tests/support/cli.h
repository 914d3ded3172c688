// The built tessel program, run as a user runs it, from any suite.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessel_test {

struct CliResult {
  int exit_code = -1;
  std::string output;  // standard output and error together, line ends as "\n"
};

// Runs the program TESSEL_CLI names with `args`, each quoted for both shells (so no '"', '$'
// or '`' in them). On Linux it runs through /bin/sh; under Wine through the Windows shell,
// with the output collected in a file in `dir`.
CliResult run_cli(const std::vector<std::string>& args, const std::filesystem::path& dir);

}  // namespace tessel_test
