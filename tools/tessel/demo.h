// Steps of `tessel demo`: each component adds one from its own command file. A step writes
// its files through platform::OutputFile (complete or not at all) and names each with
// demo_output().
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace tessel::cli {

struct DemoStep {
  int order;  // steps run in ascending order
  const char* title;
  int (*run)(const std::wstring& folder);  // 0 on success; prints what it did
};

bool register_demo_step(const DemoStep& step);

// A step records each file it has written into the demo's folder, complete: the archive step
// packs exactly these, never whatever else the folder holds.
void demo_output(const std::wstring& path);
const std::vector<std::wstring>& demo_outputs();

}  // namespace tessel::cli

#define TESSEL_DEMO_STEP(...)                                                   \
  static const bool TESSEL_CLI_CONCAT(tessel_demo_registered_, __LINE__) =      \
      ::tessel::cli::register_demo_step(::tessel::cli::DemoStep{__VA_ARGS__})
