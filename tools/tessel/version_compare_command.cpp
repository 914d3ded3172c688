// tessel version-compare: CQvGlobalData::VersionCompare from the command line, and its demo step.
#include <tessel/global_data.h>

#include <cstdio>
#include <string>

#include "command.h"
#include "options.h"
#include "demo.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

// Names the codes that compare returns; 0, for no comparison, falls to the default, though both
// callers deal with it before they ask for a word.
const char* outcome_word(long result) {
  switch (result) {
    case 1: return "equal";
    case 2: return "lower";
    case 3: return "higher";
    default: return "unknown";
  }
}

// The outcome (1 equal, 2 lower, 3 higher), or 0 when no comparison was made.
long compare(const std::string& first, const std::string& second) {
  // Non-const named strings give VersionCompare writable pointers that last through the call.
  std::wstring a = platform::from_utf8(first);
  std::wstring b = platform::from_utf8(second);
  long result = 0;
  // The return value tells whether a comparison took place, and result holds its outcome. Both are
  // folded into one number, where 0 is free because the outcomes start at 1.
  if (CQvGlobalData::VersionCompare(a.data(), b.data(), &result) == 0) return 0;
  return result;
}

bool has_dot(const std::string& text) { return text.find('.') != std::string::npos; }

int run_version_compare(const Args& given) {
  Parsed parsed;
  std::string error;
  if (!parse_options(given, {}, parsed, error)) return usage_error("version-compare", error);
  const Args& args = parsed.arguments;
  if (args.size() != 2) return usage_error("version-compare", "expected two version texts");
  const long result = compare(args[0], args[1]);
  if (result == 0) {
    // Picks the text to blame: the second only when the first has a dot, so if both are unusable
    // the first is named. An empty text has no dot either, and the message tells the two cases
    // apart.
    const std::string& bad = has_dot(args[0]) ? args[1] : args[0];
    std::fprintf(stderr, "tessel version-compare: no comparison made: '%s' %s\n", bad.c_str(),
                 bad.empty() ? "is empty" : "holds no dot");
    return 1;
  }
  std::printf("%s (%ld)\n", outcome_word(result), result);
  return 0;
}

int demo_version_compare(const std::wstring&) {
  const char* pairs[][2] = {{"1.10.0.0", "1.9.0.0"}, {"2.0.0.0", "10.0.0.0"},
                            {"3.1.4.0", "3.1.5.0"},  {"1.0.0.1", "1.0.0.2"},
                            {"1.2", "1.3"},          {"1.2.3", "1.5"}};
  std::printf("   %-10s %-10s first is\n", "first", "second");
  for (const auto& pair : pairs) {
    const long result = compare(pair[0], pair[1]);
    // One pair without a comparison ends the step as failed, with the rest of the table unprinted.
    if (result == 0) return 1;
    std::printf("   %-10s %-10s %s\n", pair[0], pair[1], outcome_word(result));
  }
  std::printf("   (at most three components count, each only when a dot follows it)\n");
  return 0;
}

}  // namespace
}  // namespace tessel::cli

// The registration stands outside the namespace, so the function needs its full name; being in the
// same source file, it can still reach into the unnamed namespace.
TESSEL_COMMAND("version-compare",
               "version-compare A B      compare dotted versions: lower, equal or higher",
               tessel::cli::run_version_compare,
               "tessel version-compare FIRST SECOND\n"
               "  Prints equal (1), lower (2) or higher (3): FIRST against SECOND, by the\n"
               "  numeric value of at most three leading components that a dot follows.\n"
               "  Exit status 1 when no comparison is made (a text empty or without a dot).");

TESSEL_DEMO_STEP(22, "Version comparison", tessel::cli::demo_version_compare);
