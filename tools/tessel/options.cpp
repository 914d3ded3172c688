// One option parser for every subcommand.
#include "options.h"

#include <cctype>

namespace tessel::cli {
namespace {

// "-5", "-0.5": numbers that happen to begin with a minus sign.
bool is_negative_number(const std::string& a) {
  // The minus must be followed by a digit, or by a dot with something after it, so "-.5" passes
  // and "-." does not. The cast keeps isdigit defined for bytes above 0x7F.
  return a.size() > 1 && a[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(a[1])) || (a[1] == '.' && a.size() > 2));
}

}  // namespace

bool parse_options(const Args& args, std::initializer_list<OptionSpec> specs, Parsed& out,
                   std::string& error) {
  out = Parsed{};
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_done || a.size() < 2 || a[0] != '-' || is_negative_number(a)) {
      out.arguments.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    std::string name = a;
    std::string inline_value;
    bool has_inline = false;
    const std::size_t equals = a.find('=');
    // Only names with two dashes are split, and at the first '=': "--a=b=c" gives the name "--a"
    // and the value "b=c", while "-j=4" is looked up whole.
    if (a.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = a.substr(0, equals);
      inline_value = a.substr(equals + 1);
      has_inline = true;
    }
    const OptionSpec* known = nullptr;
    for (const OptionSpec& s : specs)
      if (name == s.name || (s.alias != nullptr && name == s.alias)) known = &s;
    if (known == nullptr) {
      error = "unknown option '" + name + "'";
      return false;
    }
    if (!known->takes_value) {
      if (has_inline) {
        error = std::string(known->name) + " takes no value";
        return false;
      }
      // The key is the long name even when the alias was typed, so callers look up one spelling.
      out.values[known->name] = "";
      continue;
    }
    if (!has_inline) {
      if (i + 1 >= args.size()) {
        error = std::string(known->name) + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, even "--", and advancing i keeps the
      // loop from reading it again.
      inline_value = args[++i];
    }
    out.values[known->name] = inline_value;
  }
  return true;
}

bool wants_help(const Args& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

}  // namespace tessel::cli
