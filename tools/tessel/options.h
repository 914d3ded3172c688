// Options of a subcommand, parsed one way for all of them: "--name", "--name VALUE",
// "--name=VALUE" and short aliases ("-j 4"); "--" ends the options; "-" and negative numbers
// are arguments. Unknown options are refused rather than taken for arguments.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "command.h"

namespace tessel::cli {

struct OptionSpec {
  const char* name;          // "--sheet"
  bool takes_value = false;
  const char* alias = nullptr;  // "-s", or none
};

struct Parsed {
  std::vector<std::string> arguments;        // everything that is not an option, in order
  std::map<std::string, std::string> values;  // by long name; "" for a flag

  bool has(const std::string& name) const { return values.count(name) != 0; }
  // The option's value, or `fallback` when it was not given.
  std::string value(const std::string& name, const std::string& fallback = "") const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
};

// False with `error` set for an unknown option, a missing value or a value given to a flag.
// A repeated option keeps its last value.
bool parse_options(const Args& args, std::initializer_list<OptionSpec> specs, Parsed& out,
                   std::string& error);

// Whether `args` asks for help ("--help" or "-h" before any "--").
bool wants_help(const Args& args);

}  // namespace tessel::cli
