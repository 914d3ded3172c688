// The built tessel program, run as a user runs it.
#include "support/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "support/peer.h"

namespace tessel_test {

CliResult run_cli(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  const char* cli = std::getenv("TESSEL_CLI");
  if (cli == nullptr) {
    ADD_FAILURE() << "TESSEL_CLI is not set";
    return {};
  }
  std::string program = cli;
  std::string line;
  for (const std::string& a : args) line += " \"" + a + "\"";
  CliResult r;
  if (std::string_view(TESSEL_TEST_PLATFORM) != "windows") {
    PeerResult p = run_peer(shell_quote(program) + line);
    r = {p.exit_code, p.output};
  } else {
    // The Windows shell wants Windows paths, and an outer pair of quotes around a command
    // that starts with one.
    for (char& c : program)
      if (c == '/') c = '\\';
    if (!program.empty() && program[0] == '\\') program = "Z:" + program;
    const auto log = dir / "cli-output.txt";
    const std::string command =
        "\"\"" + program + "\"" + line + " > \"" + log.string() + "\" 2>&1\"";
    r.exit_code = std::system(command.c_str());
    r.output = read_bytes(log);
  }
  std::string text;
  for (char c : r.output)
    if (c != '\r') text.push_back(c);
  r.output = std::move(text);
  return r;
}

}  // namespace tessel_test
