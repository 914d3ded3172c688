// The subcommand table of the tessel program. Each subcommand lives in its own file and
// registers itself with TESSEL_COMMAND.
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

using Args = std::vector<std::string>;  // the arguments after the subcommand's name (UTF-8)

struct Command {
  const char* name;
  const char* synopsis;  // one line for --help: "NAME ARGS  what it does"
  int (*run)(const Args& args);
  const char* usage;  // the full usage text, shown for bad arguments
};

bool register_command(const Command& command);
const std::vector<Command>& commands();

// Prints "tessel NAME: message" and the command's usage to standard error; returns 2.
int usage_error(const char* name, const std::string& message);

}  // namespace tessel::cli

#define TESSEL_CLI_CONCAT2(a, b) a##b
#define TESSEL_CLI_CONCAT(a, b) TESSEL_CLI_CONCAT2(a, b)
#define TESSEL_COMMAND(...)                                                          \
  static const bool TESSEL_CLI_CONCAT(tessel_command_registered_, __LINE__) =        \
      ::tessel::cli::register_command(::tessel::cli::Command{__VA_ARGS__})
