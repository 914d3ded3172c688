// The built tessel program, run as a user runs it.
#include "support/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "support/peer.h"

namespace tessel_test {

std::string cli_program() {
  const char* cli = std::getenv("TESSEL_CLI");
  return cli == nullptr ? std::string() : cli;
}

CliResult run_cli(const std::vector<std::string>& args, const std::filesystem::path& dir,
                  const CliStreams& streams) {
  std::string program = cli_program();
  if (program.empty()) {
    ADD_FAILURE() << "TESSEL_CLI is not set";
    return {};
  }
  std::string line;
  for (const std::string& a : args) line += " \"" + a + "\"";
  CliResult r;
  if (std::string_view(TESSEL_TEST_PLATFORM) != "windows") {
    std::string command = "LC_ALL=C LANGUAGE= " + shell_quote(program) + line;
    if (!streams.input.empty()) command += " <" + shell_quote(streams.input.string());
    // Standard error joins the captured output before standard output goes to its file.
    if (!streams.output.empty()) command += " 2>&1 >" + shell_quote(streams.output.string());
    PeerResult p = run_peer("{ " + command + "; }");
    r = {p.exit_code, p.output};
  } else {
    // The Windows shell wants Windows paths, and an outer pair of quotes around a command
    // that starts with one.
    for (char& c : program)
      if (c == '/') c = '\\';
    if (!program.empty() && program[0] == '\\') program = "Z:" + program;
    const auto log = dir / "cli-output.txt";
    std::string redirects;
    if (!streams.input.empty()) redirects += " < \"" + streams.input.string() + "\"";
    if (!streams.output.empty())
      redirects += " > \"" + streams.output.string() + "\" 2> \"" + log.string() + "\"";
    else
      redirects += " > \"" + log.string() + "\" 2>&1";
    const std::string command = "\"\"" + program + "\"" + line + redirects + "\"";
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
