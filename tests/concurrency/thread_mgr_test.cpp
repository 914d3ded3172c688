// The job registry: commits by kind, the hooks the manager drives, RemoveAll ending whatever the
// jobs do, the byte layout hosts rely on, and the lock under threads.
#include <tessel/global_data.h>
#include <tessel/thread_mgr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

CThreadMgr& mgr() { return CQvGlobalData::s_ThreadMgr; }

// A job whose hooks record their calls and may run an action of the test.
class Job : public ZJob {
public:
  explicit Job(unsigned char id, std::string* trace = nullptr, std::string name = "")
      : trace_(trace), name_(std::move(name)) {
    m_btID = id;
  }
  std::function<void(Job&)> on_stop;
  std::function<void(Job&)> on_release;
  std::function<void(Job&)> on_resume;
  int stops = 0;
  int releases = 0;

  void Resume() override {
    ZJob::Resume();
    note("resume");
    if (on_resume) on_resume(*this);
  }
  void Stop() override {
    ++stops;
    note("stop");
    if (on_stop) on_stop(*this);
  }
  void Release() override {
    ++releases;
    note("release");
    if (on_release) on_release(*this);
  }

private:
  void note(const char* what) {
    if (trace_ != nullptr) *trace_ += name_ + ":" + what + " ";
  }
  std::string* trace_;
  std::string name_;
};

void commit_self(Job& job) {
  bool last = false;
  mgr().Commit(&job, &last);
}

class ThreadMgrTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(CThreadMgr::m_vectJob.empty()); }
  // The list holds only pointers to this test's jobs: drop them without calling anything.
  void TearDown() override { CThreadMgr::m_vectJob.clear(); }
};

TEST_F(ThreadMgrTest, CommitRemovesFirstEntryAndTellsWhetherTheKindIsGone) {
  Job a(1), b(1), c(2), stranger(2), loner(3);
  for (ZJob* job : {&a, &b, &c}) mgr().AddNewJob(job);

  bool last = true;
  mgr().Commit(&a, &last);
  EXPECT_FALSE(last);  // b is of the same kind
  // Not in the list: nothing removed; the answer is still about its kind.
  mgr().Commit(&stranger, &last);
  EXPECT_FALSE(last);
  mgr().Commit(&loner, &last);
  EXPECT_TRUE(last);
  EXPECT_EQ(CThreadMgr::m_vectJob, (std::vector<ZJob*>{&b, &c}));
  mgr().Commit(&b, &last);
  EXPECT_TRUE(last);
  mgr().Commit(&c, &last);
  EXPECT_TRUE(last);
  EXPECT_TRUE(CThreadMgr::m_vectJob.empty());
}

TEST_F(ThreadMgrTest, EachRegistrationNeedsItsOwnCommit) {
  Job a(4), b(5);
  mgr().AddNewJob(&a);
  mgr().AddNewJob(&b);
  mgr().AddNewJob(&a);
  bool last = true;
  mgr().Commit(&a, &last);
  EXPECT_FALSE(last);  // a itself is still listed
  EXPECT_EQ(CThreadMgr::m_vectJob, (std::vector<ZJob*>{&b, &a}));
  mgr().Commit(&a, &last);
  EXPECT_TRUE(last);
  EXPECT_EQ(CThreadMgr::m_vectJob, (std::vector<ZJob*>{&b}));
}

TEST_F(ThreadMgrTest, StartResumesInOrderAndTerminateClearsEveryFlag) {
  mgr().Start();  // empty: nothing happens
  std::string trace;
  Job a(1, &trace, "a"), b(2, &trace, "b");
  ZJob plain;
  EXPECT_EQ(plain.m_btRun, 0);
  mgr().AddNewJob(&a);
  mgr().AddNewJob(&plain);
  mgr().AddNewJob(&b);
  mgr().Start();
  EXPECT_EQ(trace, "a:resume b:resume ");
  EXPECT_EQ(a.m_btRun, 1);
  EXPECT_EQ(plain.m_btRun, 1);
  EXPECT_EQ(b.m_btRun, 1);

  Job never_resumed(3);
  never_resumed.m_btRun = 1;
  mgr().AddNewJob(&never_resumed);
  mgr().Terminate();
  for (ZJob* job : {static_cast<ZJob*>(&a), &plain, static_cast<ZJob*>(&b),
                    static_cast<ZJob*>(&never_resumed)})
    EXPECT_EQ(job->m_btRun, 0);
  EXPECT_EQ(a.stops, 0);  // Terminate calls no hook
}

TEST_F(ThreadMgrTest, HooksMayCallTheManagerUnderItsLock) {
  Job a(1), b(2), added(3);
  a.on_resume = [&](Job& self) {
    mgr().AddNewJob(&added);
    commit_self(self);
  };
  mgr().AddNewJob(&a);
  mgr().AddNewJob(&b);
  mgr().Start();
  EXPECT_EQ(b.m_btRun, 1);
  // A job added during Start is not resumed by it.
  EXPECT_EQ(added.m_btRun, 0);
  EXPECT_EQ(CThreadMgr::m_vectJob, (std::vector<ZJob*>{&b, &added}));
}

TEST_F(ThreadMgrTest, StartSkipsJobsCommittedByAnEarlierResume) {
  std::string trace;
  Job a(1, &trace, "a");
  auto b = std::make_unique<Job>(2, &trace, "b");
  a.on_resume = [&](Job&) {
    commit_self(*b);
    b.reset();  // gone: Start must not call it
  };
  mgr().AddNewJob(&a);
  mgr().AddNewJob(b.get());
  mgr().Start();
  EXPECT_EQ(trace, "a:resume ");
}

TEST_F(ThreadMgrTest, RemoveAllStopsThenReleasesJobsThatLeaveThemselves) {
  std::string trace;
  Job in_stop(1, &trace, "s"), in_release(1, &trace, "r");
  in_stop.on_stop = commit_self;
  in_release.on_release = commit_self;
  mgr().AddNewJob(&in_stop);
  mgr().AddNewJob(&in_release);
  mgr().RemoveAll();
  EXPECT_EQ(trace, "s:stop s:release r:stop r:release ");
  EXPECT_TRUE(CThreadMgr::m_vectJob.empty());
}

TEST_F(ThreadMgrTest, RemoveAllEndsWhenJobsStayAndVisitsEachEntryOnce) {
  std::string trace;
  Job stays(1, &trace, "x"), leaves(2, &trace, "y");
  ZJob plain;  // the base hooks do nothing
  leaves.on_stop = commit_self;
  mgr().AddNewJob(&stays);
  mgr().AddNewJob(&plain);
  mgr().AddNewJob(&leaves);
  mgr().AddNewJob(&stays);  // listed twice: driven twice
  mgr().RemoveAll();
  EXPECT_TRUE(CThreadMgr::m_vectJob.empty());
  EXPECT_EQ(trace, "x:stop x:release y:stop y:release x:stop x:release ");
  EXPECT_EQ(stays.stops, 2);
  EXPECT_EQ(stays.releases, 2);
}

TEST_F(ThreadMgrTest, RemoveAllCopesWithJobsThatDeleteOrAddJobs) {
  std::string trace;
  // Commits itself and is deleted by its own Release, as heap jobs of a host are.
  auto* self_deleting = new Job(1, &trace, "d");
  self_deleting->on_release = [](Job& self) {
    commit_self(self);
    delete &self;
  };
  // Its Stop registers a follow-up job, which RemoveAll then drives too.
  Job spawner(2, &trace, "p"), follow_up(3, &trace, "f");
  spawner.on_stop = [&](Job& self) {
    mgr().AddNewJob(&follow_up);
    commit_self(self);
  };
  // Listed twice, it takes both entries off in one Stop, so it is driven once.
  Job twice(4, &trace, "t");
  twice.on_stop = [](Job& self) {
    commit_self(self);
    commit_self(self);
  };
  mgr().AddNewJob(self_deleting);
  mgr().AddNewJob(&spawner);
  mgr().AddNewJob(&twice);
  mgr().AddNewJob(&twice);
  mgr().RemoveAll();
  EXPECT_TRUE(CThreadMgr::m_vectJob.empty());
  EXPECT_EQ(trace, "d:stop d:release p:stop p:release t:stop t:release f:stop f:release ");
}

// Hosts read the fields by position: the run flag, the job identifier and the spare flag, one
// byte each, right after the virtual table pointer.
TEST_F(ThreadMgrTest, JobFieldLayout) {
  ZJob job;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&job);
  const std::size_t base = sizeof(void*);
  EXPECT_EQ(bytes[base], 0);
  EXPECT_EQ(bytes[base + 1], 0);
  EXPECT_EQ(bytes[base + 2], 0);
  job.Resume();
  job.m_btID = 0x5A;
  job.m_btSpare = 0xC3;
  EXPECT_EQ(bytes[base], 1);
  EXPECT_EQ(bytes[base + 1], 0x5A);
  EXPECT_EQ(bytes[base + 2], 0xC3);
  EXPECT_FALSE(job.Commit());

  ZJob copy(job);
  ZJob assigned;
  assigned = job;
  for (const ZJob* j : {&copy, &assigned}) {
    EXPECT_EQ(j->m_btRun, 1);
    EXPECT_EQ(j->m_btID, 0x5A);
    EXPECT_EQ(j->m_btSpare, 0xC3);
  }
  EXPECT_EQ(ZJob::m_btJobID, 0);
  EXPECT_FALSE(CThreadMgr::m_bRun);
}

TEST_F(ThreadMgrTest, ConcurrentRegistrationsAndCommits) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  std::atomic<bool> done{false};
  // Meanwhile another thread resumes and terminates the jobs that are listed.
  std::thread driver([&] {
    while (!done.load()) {
      mgr().Start();
      mgr().Terminate();
    }
  });
  std::vector<std::thread> workers;
  std::atomic<int> last_reports{0};
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<std::unique_ptr<ZJob>> jobs;
      for (int i = 0; i < 4; ++i) {
        jobs.push_back(std::make_unique<ZJob>());
        jobs.back()->m_btID = static_cast<unsigned char>(100 + t);  // one kind per thread
      }
      for (int r = 0; r < kRounds; ++r) {
        for (auto& job : jobs) mgr().AddNewJob(job.get());
        for (auto& job : jobs) {
          (void)job->m_btRun.load();  // the job's own thread reads its flag without the lock
          bool last = false;
          mgr().Commit(job.get(), &last);
          if (last) last_reports.fetch_add(1);
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  done.store(true);
  driver.join();
  EXPECT_TRUE(CThreadMgr::m_vectJob.empty());
  // Only each round's final commit of a thread leaves its kind without jobs.
  EXPECT_EQ(last_reports.load(), kThreads * kRounds);
}

TEST(GlobalDrawSection, IsAReentrantLockThatExcludesOtherThreads) {
  EnterCriticalSection(&GlobalDraw_section);
  EnterCriticalSection(&GlobalDraw_section);
  bool other_got_it = true;
  std::thread([&] {
    other_got_it = TryEnterCriticalSection(&GlobalDraw_section) != 0;
    if (other_got_it) LeaveCriticalSection(&GlobalDraw_section);
  }).join();
  EXPECT_FALSE(other_got_it);
  LeaveCriticalSection(&GlobalDraw_section);
  LeaveCriticalSection(&GlobalDraw_section);
  std::thread([&] {
    other_got_it = TryEnterCriticalSection(&GlobalDraw_section) != 0;
    if (other_got_it) LeaveCriticalSection(&GlobalDraw_section);
  }).join();
  EXPECT_TRUE(other_got_it);
}

}  // namespace
