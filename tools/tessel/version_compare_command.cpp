// tessel version-compare: CQvGlobalData::VersionCompare from the command line, and its demo step.
#include <tessel/global_data.h>

#include <cstdio>
#include <string>

#include "command.h"
#include "demo.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

const char* outcome_word(long result) {
  switch (result) {
    case 1: return "equal";
    case 2: return "lower";
    case 3: return "higher";
    default: return "unknown";
  }
}

// 1 and the outcome word when a comparison was made, else 0.
int compare(const std::string& first, const std::string& second, const char** word) {
  std::wstring a = platform::from_utf8(first);
  std::wstring b = platform::from_utf8(second);
  long result = 0;
  if (CQvGlobalData::VersionCompare(a.data(), b.data(), &result) == 0) return 0;
  *word = outcome_word(result);
  return 1;
}

bool has_dot(const std::string& text) { return text.find('.') != std::string::npos; }

int run_version_compare(const Args& args) {
  if (args.size() != 2) return usage_error("version-compare", "expected two version texts");
  const char* word = nullptr;
  if (compare(args[0], args[1], &word) == 0) {
    const std::string& bad = has_dot(args[0]) ? args[1] : args[0];
    std::fprintf(stderr, "tessel version-compare: no comparison made: '%s' %s\n", bad.c_str(),
                 bad.empty() ? "is empty" : "holds no dot");
    return 1;
  }
  std::printf("%s\n", word);
  return 0;
}

int demo_version_compare(const std::wstring&) {
  const char* pairs[][2] = {{"1.10.0.0", "1.9.0.0"}, {"2.0.0.0", "10.0.0.0"},
                            {"1.0.0.1", "1.0.0.2"}, {"1.2.3", "1.5"}};
  for (const auto& pair : pairs) {
    const char* word = nullptr;
    if (compare(pair[0], pair[1], &word) == 0) return 1;
    std::printf("   %-9s is %-6s than %s\n", pair[0], word, pair[1]);
  }
  std::printf("   (at most three components are compared, each only when a dot follows it)\n");
  return 0;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("version-compare",
               "version-compare A B      compare dotted versions: lower, equal or higher",
               tessel::cli::run_version_compare,
               "tessel version-compare FIRST SECOND\n"
               "  Prints lower, equal or higher: FIRST against SECOND, by the numeric value of\n"
               "  at most three leading components that a dot follows. Exit status 1 when no\n"
               "  comparison is made (a text empty or without a dot).");

TESSEL_DEMO_STEP(22, "Version comparison", tessel::cli::demo_version_compare);
