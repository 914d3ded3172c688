// Test entry point shared by every suite: a skipped test fails the run, so nothing passes by
// being left out.
#include <gtest/gtest.h>

namespace {
class SkipIsFailure : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& info) override {
    if (info.result() != nullptr && info.result()->Skipped())
      ++skipped;
  }
  void OnTestProgramEnd(const testing::UnitTest&) override {
    if (skipped != 0)
      std::fprintf(stderr, "%d test(s) skipped: a skip counts as a failure here\n", skipped);
  }

public:
  int skipped = 0;
};
}  // namespace

namespace tessel_test {
extern const char* const kSuiteName;
const char* const kSuiteName = TESSEL_TEST_SUITE;
void reset_deferred_peers();
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tessel_test::reset_deferred_peers();
  auto* listener = new SkipIsFailure;
  testing::UnitTest::GetInstance()->listeners().Append(listener);
  int rc = RUN_ALL_TESTS();
  if (rc == 0 && listener->skipped != 0)
    rc = 1;
  return rc;
}
