// tessel demo: shows what the library can do by doing it, into a folder of its own.
#include <cstdio>
#include <string>

#include "command.h"
#include "demo.h"
#include "options.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

// Runs the registered demo steps in order against one output folder and reports whether any
// failed. Command files add their steps through register_demo_step during static initialisation,
// whose order across files is not fixed; keeping the list inside a function means it exists at the
// first registration. run_demo sorts the list before use, and steps share the files they have
// written through demo_output and demo_outputs.
std::vector<DemoStep>& steps() {
  static std::vector<DemoStep> list;
  return list;
}

// Filled while the demo runs, so a step sees only the files recorded by steps that ran before it.
std::vector<std::wstring>& outputs() {
  static std::vector<std::wstring> list;
  return list;
}

int run_demo(const Args& args) {
  Parsed parsed;
  std::string error;
  if (!parse_options(args, {}, parsed, error)) return usage_error("demo", error);
  if (parsed.arguments.size() > 1) return usage_error("demo", "too many arguments");
  std::string folder = parsed.arguments.empty() ? "tessel-demo" : parsed.arguments[0];
  if (folder.empty()) return usage_error("demo", "the folder name is empty");
  std::wstring wide = platform::from_utf8(folder);
  // A missing folder is fine because it is created below; anything else that is not a folder is
  // refused before a step can write.
  if (platform::path_kind(wide) != platform::PathKind::Folder &&
      platform::path_kind(wide) != platform::PathKind::Missing) {
    std::fprintf(stderr, "tessel demo: '%s' exists and is not a folder\n", folder.c_str());
    return 1;
  }
  if (!platform::create_directory(wide)) {
    std::fprintf(stderr, "tessel demo: cannot create folder '%s': %s\n", folder.c_str(),
                 platform::last_error_text().c_str());
    return 1;
  }
  std::printf("Tessel %s demo, writing into %s\n", TESSEL_VERSION_STRING, folder.c_str());
  int failures = 0;
  auto& list = steps();
  // Registration order cannot be relied on. Steps with equal order values may come out either way
  // round, since std::sort is not stable.
  std::sort(list.begin(), list.end(),
            [](const DemoStep& a, const DemoStep& b) { return a.order < b.order; });
  for (const DemoStep& step : list) {
    std::printf("\n== %s\n", step.title);
    // A failed step does not stop the later ones; it only turns the final status into 1.
    if (step.run(wide) != 0) {
      std::printf("   (failed)\n");
      ++failures;
    }
  }
  std::printf("\n%s\n", failures == 0 ? "demo finished" : "demo finished with failures");
  return failures == 0 ? 0 : 1;
}

}  // namespace

// The result is always true and exists so that the macro can register a step by initialising a
// static bool.
bool register_demo_step(const DemoStep& step) {
  steps().push_back(step);
  return true;
}

void demo_output(const std::wstring& path) { outputs().push_back(path); }

const std::vector<std::wstring>& demo_outputs() { return outputs(); }

}  // namespace tessel::cli

TESSEL_COMMAND("demo", "demo [FOLDER]            show each component at work, writing into FOLDER",
               tessel::cli::run_demo, "tessel demo [FOLDER]   (default folder: tessel-demo)");
