// Test entry point shared by every suite: a skipped test fails the run, so nothing passes by
// being left out. ctest (through GoogleTest's discovery) would count a case whose output says
// "[  SKIPPED ]" as skipped rather than failed, so a skip is reported as a failure instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace tessel_test {
void reset_deferred_peers();
}

namespace {

// Wraps GoogleTest's own printer; everything passes through but what a skip would print.
class SkipIsFailure : public testing::EmptyTestEventListener {
public:
  explicit SkipIsFailure(testing::TestEventListener* printer) : printer_(printer) {}

  void OnTestProgramStart(const testing::UnitTest& u) override { printer_->OnTestProgramStart(u); }
  void OnTestIterationStart(const testing::UnitTest& u, int i) override {
    printer_->OnTestIterationStart(u, i);
  }
  void OnEnvironmentsSetUpStart(const testing::UnitTest& u) override {
    printer_->OnEnvironmentsSetUpStart(u);
  }
  void OnEnvironmentsSetUpEnd(const testing::UnitTest& u) override {
    printer_->OnEnvironmentsSetUpEnd(u);
  }
  void OnTestSuiteStart(const testing::TestSuite& s) override { printer_->OnTestSuiteStart(s); }
  // A case records its deferred peer checks afresh each time it runs.
  void OnTestStart(const testing::TestInfo& info) override {
    tessel_test::reset_deferred_peers();
    printer_->OnTestStart(info);
  }
  void OnTestPartResult(const testing::TestPartResult& r) override { printer_->OnTestPartResult(r); }
  void OnTestEnd(const testing::TestInfo& info) override {
    if (info.result() != nullptr && info.result()->Skipped()) {
      ++skipped;
      std::printf("[  FAILED  ] %s.%s (skipped: a skip counts as a failure here)\n",
                  info.test_suite_name(), info.name());
      std::fflush(stdout);
      return;
    }
    printer_->OnTestEnd(info);
  }
  void OnTestSuiteEnd(const testing::TestSuite& s) override { printer_->OnTestSuiteEnd(s); }
  void OnEnvironmentsTearDownStart(const testing::UnitTest& u) override {
    printer_->OnEnvironmentsTearDownStart(u);
  }
  void OnEnvironmentsTearDownEnd(const testing::UnitTest& u) override {
    printer_->OnEnvironmentsTearDownEnd(u);
  }
  void OnTestIterationEnd(const testing::UnitTest& u, int i) override {
    if (skipped == 0) {
      printer_->OnTestIterationEnd(u, i);
      return;
    }
    std::printf("[==========] %d test(s) ran.\n[  FAILED  ] %d failed, %d skipped: a skip counts "
                "as a failure here\n",
                u.test_to_run_count(), u.failed_test_count(), skipped);
    std::fflush(stdout);
  }
  void OnTestProgramEnd(const testing::UnitTest& u) override { printer_->OnTestProgramEnd(u); }

  int skipped = 0;

private:
  std::unique_ptr<testing::TestEventListener> printer_;
};

}  // namespace

namespace tessel_test {
extern const char* const kSuiteName;
const char* const kSuiteName = TESSEL_TEST_SUITE;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  auto* listener = new SkipIsFailure(listeners.Release(listeners.default_result_printer()));
  listeners.Append(listener);
  int rc = RUN_ALL_TESTS();
  if (rc == 0 && listener->skipped != 0) rc = 1;
  return rc;
}
