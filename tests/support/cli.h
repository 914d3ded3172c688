// The built tessel program, run as a user runs it, from any suite.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessel_test {

struct CliResult {
  int exit_code = -1;
  // Standard output and error together, line ends as "\n"; only standard error when the
  // run's standard output went to a file.
  std::string output;
};

// Where the run's standard streams come from and go (empty: the defaults).
struct CliStreams {
  std::filesystem::path input;   // standard input read from this file
  std::filesystem::path output;  // standard output written to this file, bytes as they are
};

// Runs the program TESSEL_CLI names with `args`, each quoted for both shells (so no '"', '$'
// or '`' in them). On Linux it runs through /bin/sh in the C locale (system messages in
// English); under Wine through the Windows shell, with the output collected in a file in `dir`.
CliResult run_cli(const std::vector<std::string>& args, const std::filesystem::path& dir,
                  const CliStreams& streams = {});

// The program as /bin/sh names it, for Linux-only tests that build their own pipelines.
std::string cli_program();

}  // namespace tessel_test
