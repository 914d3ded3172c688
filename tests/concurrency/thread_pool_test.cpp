// The priority task pool: its size rule, the order tasks run in, lazy workers, waiting and the
// completion hook, destruction with work left, a worker that cannot start, and many threads at
// once.
#include <tessel/global_data.h>
#include <tessel/thread_pool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "concurrency/thread_pool_data.h"
#include "platform/thread.h"
#include "support/fake_host.h"

// Linux only, and not under the sanitizers, whose shadow memory wants address space that the
// test takes away: the system itself refusing a thread.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TESSEL_REAL_THREAD_REFUSAL 1
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#endif

namespace {

using namespace std::chrono_literals;

// A one-shot gate that tasks wait at until the test opens it.
class Gate {
public:
  void open() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> hold(lock_);
    opened_.wait(hold, [this] { return open_; });
  }

private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A task that records how and where it ran and may run an action of the test.
class Probe : public QvThreadTask {
public:
  Probe() = default;
  explicit Probe(std::function<void()> work) : work_(std::move(work)) {}

  void DoThreadTask() override {
    ran_on = std::this_thread::get_id();
    runs.fetch_add(1);
    if (work_) work_();
  }
  void OnFinish() override {
    finished_on = std::this_thread::get_id();
    finishes.fetch_add(1);
    if (on_finish) on_finish();
  }

  std::function<void()> on_finish;
  std::atomic<int> runs{0};
  std::atomic<int> finishes{0};
  std::thread::id ran_on;
  std::thread::id finished_on;

private:
  std::function<void()> work_;
};

// The pool's one member is the pointer to its record; tests look at the record through it.
QvThreadTaskPoolData& data_of(QvThreadTaskPool& pool) {
  static_assert(sizeof(QvThreadTaskPool) == sizeof(QvThreadTaskPoolData*));
  QvThreadTaskPoolData* data = nullptr;
  std::memcpy(&data, static_cast<void*>(&pool), sizeof data);
  return *data;
}

std::size_t workers_of(QvThreadTaskPool& pool) {
  QvThreadTaskPoolData& data = data_of(pool);
  std::lock_guard<std::mutex> hold(data.m_lock);
  return data.m_workers.size();
}

// Polls until `ready` holds; fails the test after a generous bound instead of hanging.
void wait_until(const std::function<bool()>& ready) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!ready()) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "condition never became true";
    std::this_thread::sleep_for(1ms);
  }
}

void wait_running(const QvThreadTask& task) {
  wait_until([&] { return task.m_nTaskState.load() == 2; });
}

// Counts thread starts, or refuses them, for as long as it lives.
class ThreadStarts {
public:
  explicit ThreadStarts(bool allow = true) {
    count_ = 0;
    allow_ = allow;
    tessel::platform::set_thread_start_check(&check);
  }
  ~ThreadStarts() { tessel::platform::set_thread_start_check(nullptr); }
  int count() const { return count_.load(); }
  void allow(bool yes) { allow_ = yes; }

private:
  static bool check() {
    if (!allow_.load()) return false;
    count_.fetch_add(1);
    return true;
  }
  static inline std::atomic<int> count_{0};
  static inline std::atomic<bool> allow_{true};
};

TEST(ThreadPoolLayout, TaskIsVtableThenThreeInts) {
  // Hosts built against the library rely on these offsets (both targets are 64-bit).
  static_assert(sizeof(void*) == 8);
  Probe task;
  const char* base = reinterpret_cast<const char*>(static_cast<QvThreadTask*>(&task));
  auto offset = [base](const void* field) {
    return static_cast<const char*>(field) - base;
  };
  EXPECT_EQ(sizeof(QvThreadTask), 24u);
  EXPECT_EQ(offset(&task.m_nTaskState), 8);
  EXPECT_EQ(offset(&task.m_nTaskPriority), 12);
  EXPECT_EQ(offset(&task.m_nTaskSeq), 16);
  EXPECT_EQ(sizeof(task.m_nTaskState), 4u);
  EXPECT_EQ(sizeof(QvThreadTaskPool), sizeof(void*));
}

TEST(ThreadPoolTask, StartsAtZeroAndCopiesItsThreeFields) {
  QvThreadTask fresh;
  EXPECT_EQ(fresh.m_nTaskState.load(), 0);
  EXPECT_EQ(fresh.m_nTaskPriority, 0);
  EXPECT_EQ(fresh.m_nTaskSeq, 0);

  QvThreadTask source;
  source.m_nTaskState = 3;
  source.m_nTaskPriority = -4;
  source.m_nTaskSeq = 17;
  QvThreadTask copy(source);
  QvThreadTask assigned;
  assigned = source;
  for (const QvThreadTask* t : {&copy, &assigned}) {
    EXPECT_EQ(t->m_nTaskState.load(), 3);
    EXPECT_EQ(t->m_nTaskPriority, -4);
    EXPECT_EQ(t->m_nTaskSeq, 17);
  }
}

TEST(ThreadPoolSize, DefaultRule) {
  struct Case {
    int option;
    unsigned hardware;
    int expected;
  } cases[] = {
      {0, 16, 14},  {0, 3, 1},    {0, 2, 1},     {0, 1, 1},  {0, 0, 1},  // the hardware rule
      {6, 2, 6},    {6, 64, 6},   {1, 16, 1},                            // the option wins
      {-1, 16, 1},  {-1000, 2, 1}, {2147483647, 4, 2147483647},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tessel::concurrency::default_max_threads(c.option, c.hardware), c.expected)
        << "option " << c.option << ", hardware " << c.hardware;
}

TEST(ThreadPoolSize, WithoutOptionsTheDefaultFollowsTheHardware) {
  CQvGlobalData::SetCfgInternalOption(nullptr);
  const int expected = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 2);
  EXPECT_EQ(QvThreadTaskPool::GetDefaultMaxThreadCount(), expected);
  EXPECT_TRUE(QvThreadTaskPool::IsThreadPoolEnbale());
  for (int asked : {0, -1, -100}) {
    QvThreadTaskPool pool(asked);
    EXPECT_EQ(data_of(pool).m_nMaxThreads, expected) << asked;
  }
  QvThreadTaskPool by_default;
  EXPECT_EQ(data_of(by_default).m_nMaxThreads, expected);
}

// The host's configuration-option object with the given options, deposited for the life of
// the object.
class HostOptions {
public:
  // `value` null: the option is not set.
  HostOptions(const wchar_t* name, const wchar_t* value) {
    if (value != nullptr) object_.set(name, value);
    CQvGlobalData::SetCfgInternalOption(&object_);
  }
  ~HostOptions() { CQvGlobalData::SetCfgInternalOption(nullptr); }
  const std::vector<std::wstring>& asked() const { return object_.asked(); }

private:
  tessel_test::FakeCfgOption object_;
};

TEST(ThreadPoolSize, TheDefaultComesFromTheHostsOption) {
  const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 2);
  struct Case {
    const wchar_t* text;  // null: the option is not set
    int expected;
  } cases[] = {
      {L"6", 6},          // even on a machine with fewer hardware threads
      {L"1", 1},       {L"200", 200},   {L" 3 threads", 3},
      {L"many", hardware},  // no digits: 0, so the hardware rule
      {L"0", hardware}, {L"", hardware}, {nullptr, hardware},
      {L"-4", 1},       {L"-99999999999", 1},
  };
  for (const Case& c : cases) {
    HostOptions options(L"ThreadPoolMaxThreadCount", c.text);
    const std::string label = c.text ? testing::PrintToString(std::wstring(c.text)) : "unset";
    EXPECT_EQ(QvThreadTaskPool::GetDefaultMaxThreadCount(), c.expected) << label;
    QvThreadTaskPool pool(0);
    EXPECT_EQ(data_of(pool).m_nMaxThreads, c.expected) << label;
  }
}

TEST(ThreadPoolSize, AnArgumentOfOneOrMoreLeavesTheOptionUnread) {
  HostOptions options(L"ThreadPoolMaxThreadCount", L"6");
  QvThreadTaskPool pool(2);
  EXPECT_EQ(data_of(pool).m_nMaxThreads, 2);
  EXPECT_TRUE(options.asked().empty());
}

TEST(ThreadPoolEnabled, FalseOnlyWhenTheOptionReadsAsZero) {
  struct Case {
    const wchar_t* text;  // null: the option is not set
    bool expected;
  } cases[] = {{nullptr, true}, {L"", true},   {L"1", true},  {L"-1", true},
               {L"0", false},   {L" 0", false}, {L"no", false}, {L"00", false}};
  for (const Case& c : cases) {
    HostOptions options(L"EnableThreadPool", c.text);
    EXPECT_EQ(QvThreadTaskPool::IsThreadPoolEnbale(), c.expected)
        << (c.text ? testing::PrintToString(std::wstring(c.text)) : "unset");
  }
  CQvGlobalData::SetCfgInternalOption(nullptr);
  EXPECT_TRUE(QvThreadTaskPool::IsThreadPoolEnbale()) << "no configuration object at all";
}

TEST(ThreadPoolSize, TheArgumentBoundsTheWorkersAndTasksRunningAtOnce) {
  for (int max : {1, 3}) {
    QvThreadTaskPool pool(max);
    Gate gate;
    std::atomic<int> running{0}, most{0};
    std::vector<std::unique_ptr<Probe>> tasks;
    for (int i = 0; i < 8; ++i) {
      tasks.push_back(std::make_unique<Probe>([&] {
        const int now = running.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        gate.pass();
        running.fetch_sub(1);
      }));
      pool.AddTask(tasks.back().get(), 0);
    }
    wait_until([&] { return running.load() == max; });
    EXPECT_EQ(workers_of(pool), static_cast<std::size_t>(max));
    gate.open();
    for (auto& t : tasks) pool.WaitFinish(t.get(), false);
    EXPECT_EQ(most.load(), max);
    EXPECT_EQ(workers_of(pool), static_cast<std::size_t>(max));
  }
}

TEST(ThreadPoolOrder, OneWorkerRunsGreatestPriorityFirstThenInOrderAdded) {
  QvThreadTaskPool pool(1);
  Gate gate;
  Probe blocker([&] { gate.pass(); });
  pool.AddTask(&blocker, 0);
  wait_running(blocker);

  const int priorities[] = {3, -1, 3, 7, 0, -5, 7, 3, -2147483647 - 1, 2147483647};
  std::vector<int> ran;  // indices, written by the single worker only
  std::vector<std::unique_ptr<Probe>> tasks;
  for (int i = 0; i < static_cast<int>(std::size(priorities)); ++i) {
    tasks.push_back(std::make_unique<Probe>([&ran, i] { ran.push_back(i); }));
    pool.AddTask(tasks.back().get(), priorities[i]);
    EXPECT_EQ(tasks.back()->m_nTaskState.load(), 1);
    EXPECT_EQ(tasks.back()->m_nTaskPriority, priorities[i]);
    EXPECT_EQ(tasks.back()->m_nTaskSeq, i + 1);
  }
  gate.open();
  for (auto& t : tasks) pool.WaitFinish(t.get(), false);

  EXPECT_EQ(ran, (std::vector<int>{9, 3, 6, 0, 2, 7, 4, 1, 5, 8}));
  EXPECT_EQ(blocker.m_nTaskSeq, 0);
}

TEST(ThreadPoolWorkers, StartLazilyAndOnlyWhenNoWorkerIsIdle) {
  ThreadStarts starts;
  {
    QvThreadTaskPool untouched(4);
  }
  EXPECT_EQ(starts.count(), 0) << "a pool given no task starts no thread";

  QvThreadTaskPool pool(3);
  EXPECT_EQ(workers_of(pool), 0u);
  Probe first;
  pool.AddTask(&first, 0);
  EXPECT_EQ(starts.count(), 1) << "the first AddTask starts a worker";
  pool.WaitFinish(&first, false);

  // One idle worker and an empty queue: the next task goes to it.
  Probe second;
  pool.AddTask(&second, 5);
  pool.WaitFinish(&second, false);
  EXPECT_EQ(starts.count(), 1);
  EXPECT_EQ(second.ran_on, first.ran_on);

  // Every worker busy: each new task may start one more, up to the maximum.
  Gate gate;
  Probe busy1([&] { gate.pass(); }), busy2([&] { gate.pass(); }), busy3([&] { gate.pass(); });
  pool.AddTask(&busy1, 0);
  wait_running(busy1);
  pool.AddTask(&busy2, 0);
  EXPECT_EQ(starts.count(), 2);
  wait_running(busy2);
  pool.AddTask(&busy3, 0);
  EXPECT_EQ(starts.count(), 3);
  wait_running(busy3);
  Probe queued;
  pool.AddTask(&queued, 0);
  EXPECT_EQ(starts.count(), 3) << "never more workers than the maximum";
  EXPECT_EQ(workers_of(pool), 3u);
  gate.open();
  pool.WaitFinish(&queued, false);
}

TEST(ThreadPoolWorkers, WhenAddTaskStartsOne) {
  // A task already waiting in the queue means an idle worker is about to be taken, so it does
  // not count as free.
  struct Case {
    std::size_t workers;
    int max;
    bool queue_empty;
    bool idle_worker;
    bool start;
  } cases[] = {
      {0, 4, true, false, true},   {1, 4, true, true, false},  {1, 4, false, true, true},
      {1, 4, true, false, true},   {3, 4, false, false, true}, {4, 4, true, false, false},
      {4, 4, false, false, false}, {1, 1, false, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tessel::concurrency::starts_worker(c.workers, c.max, c.queue_empty, c.idle_worker),
              c.start)
        << c.workers << " of " << c.max << (c.queue_empty ? ", queue empty" : ", tasks queued")
        << (c.idle_worker ? ", one idle" : ", none idle");
}

TEST(ThreadPoolDestroy, QueuedTasksKeepStateOneAndNeverRun) {
  auto pool = std::make_unique<QvThreadTaskPool>(1);
  QvThreadTaskPoolData& data = data_of(*pool);
  Gate gate;
  Probe running([&] { gate.pass(); });
  pool->AddTask(&running, 0);
  wait_running(running);
  Probe queued[3];
  for (int i = 0; i < 3; ++i) pool->AddTask(&queued[i], i);

  std::thread destroyer([&] { pool.reset(); });
  // The running task is let go only once the stop flag is up, so the worker cannot take
  // another task before it sees the flag.
  wait_until([&] {
    std::lock_guard<std::mutex> hold(data.m_lock);
    return data.m_bStop;
  });
  EXPECT_EQ(running.m_nTaskState.load(), 2) << "the destructor waits for the running task";
  gate.open();
  destroyer.join();

  EXPECT_EQ(running.m_nTaskState.load(), 3);
  EXPECT_EQ(running.runs.load(), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(queued[i].runs.load(), 0);
    EXPECT_EQ(queued[i].m_nTaskState.load(), 1);
    EXPECT_EQ(queued[i].m_nTaskPriority, i);
    EXPECT_EQ(queued[i].m_nTaskSeq, i + 1);
  }
}

TEST(ThreadPoolWait, SeveralThreadsWaitForDifferentTasks) {
  constexpr int kTasks = 4;
  QvThreadTaskPool pool(2);
  Gate gates[kTasks];
  std::vector<std::unique_ptr<Probe>> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back(std::make_unique<Probe>([&gates, i] { gates[i].pass(); }));
    pool.AddTask(tasks.back().get(), 0);
  }
  std::atomic<bool> back[kTasks] = {};
  std::atomic<int> seen_finished[kTasks] = {};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kTasks; ++i)
    waiters.emplace_back([&, i] {
      pool.WaitFinish(tasks[i].get(), false);
      seen_finished[i] = tasks[i]->m_nTaskState.load();
      back[i] = true;
    });
  // Finish the tasks out of order; each finish wakes every waiter, and only the one whose task
  // it was may return.
  bool opened[kTasks] = {};
  for (int i : {1, 0, 3, 2}) {
    gates[i].open();
    opened[i] = true;
    wait_until([&] { return back[i].load(); });
    EXPECT_EQ(seen_finished[i].load(), 3);
    for (int j = 0; j < kTasks; ++j) {
      EXPECT_TRUE(opened[j] || !back[j].load()) << "waiter " << j << " left early";
    }
  }
  for (auto& w : waiters) w.join();
}

TEST(ThreadPoolWait, OnFinishRunsOnTheWaiterOnEveryCallThatAsksForIt) {
  QvThreadTaskPool pool(2);
  Gate gate;
  Probe task([&] { gate.pass(); });
  pool.AddTask(&task, 0);
  std::thread opener([&] {
    wait_running(task);
    gate.open();
  });
  pool.WaitFinish(&task, true);  // waits, then calls the hook
  opener.join();
  EXPECT_EQ(task.finishes.load(), 1);
  EXPECT_EQ(task.finished_on, std::this_thread::get_id());
  EXPECT_NE(task.ran_on, std::this_thread::get_id());

  pool.WaitFinish(&task, true);  // already finished: at once, and again
  pool.WaitFinish(&task, true);
  EXPECT_EQ(task.finishes.load(), 3);
  pool.WaitFinish(&task, false);
  EXPECT_EQ(task.finishes.load(), 3);
  EXPECT_EQ(task.runs.load(), 1);

  // The hook's exception reaches the caller of WaitFinish; the pool goes on working.
  task.on_finish = [] { throw std::runtime_error("hook"); };
  EXPECT_THROW(pool.WaitFinish(&task, true), std::runtime_error);
  Probe next;
  pool.AddTask(&next, 0);
  pool.WaitFinish(&next, false);
  EXPECT_EQ(next.runs.load(), 1);
}

TEST(ThreadPoolTask, AFinishedTaskCanBeAddedAgain) {
  QvThreadTaskPool pool(2);
  Probe task, other;
  pool.AddTask(&task, 4);
  pool.WaitFinish(&task, false);
  EXPECT_EQ(task.m_nTaskState.load(), 3);
  EXPECT_EQ(task.m_nTaskPriority, 4);
  EXPECT_EQ(task.m_nTaskSeq, 0);
  pool.AddTask(&other, 0);
  pool.AddTask(&task, -9);
  pool.WaitFinish(&task, false);
  pool.WaitFinish(&other, false);
  EXPECT_EQ(task.m_nTaskState.load(), 3);
  EXPECT_EQ(task.m_nTaskPriority, -9);
  EXPECT_EQ(task.m_nTaskSeq, 2);
  EXPECT_EQ(task.runs.load(), 2);
}

TEST(ThreadPoolTask, NullTasksAreRefusedOrIgnored) {
  QvThreadTaskPool pool(1);
  EXPECT_THROW(pool.AddTask(nullptr, 0), std::invalid_argument);
  pool.WaitFinish(nullptr, true);
  EXPECT_EQ(workers_of(pool), 0u);
}

TEST(ThreadPoolFailure, AWorkerThatCannotStartLeavesTheTaskUntouched) {
  ThreadStarts starts(false);
  auto expect_refused = [](QvThreadTaskPool& pool, Probe& task) {
    try {
      pool.AddTask(&task, 5);
      ADD_FAILURE() << "AddTask did not throw";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    EXPECT_EQ(task.m_nTaskState.load(), 0);
    EXPECT_EQ(task.m_nTaskPriority, 11);
    EXPECT_EQ(task.m_nTaskSeq, 22);
  };

  {
    // The first worker of a pool.
    QvThreadTaskPool pool(2);
    Probe task;
    task.m_nTaskPriority = 11;
    task.m_nTaskSeq = 22;
    expect_refused(pool, task);
    EXPECT_EQ(workers_of(pool), 0u);
    EXPECT_TRUE(data_of(pool).m_queue.empty());
  }

  // A further worker, with one already busy: that one is unaffected.
  starts.allow(true);
  QvThreadTaskPool pool(2);
  Gate gate;
  Probe busy([&] { gate.pass(); });
  pool.AddTask(&busy, 0);
  wait_running(busy);
  starts.allow(false);
  Probe task;
  task.m_nTaskPriority = 11;
  task.m_nTaskSeq = 22;
  expect_refused(pool, task);
  EXPECT_EQ(workers_of(pool), 1u);
  EXPECT_TRUE(data_of(pool).m_queue.empty());
  gate.open();
  pool.WaitFinish(&busy, false);
  EXPECT_EQ(busy.runs.load(), 1);

  // With threads to be had again, the same task goes in, numbered as if the refusal had not
  // happened.
  starts.allow(true);
  pool.AddTask(&task, 5);
  pool.WaitFinish(&task, false);
  EXPECT_EQ(task.runs.load(), 1);
  EXPECT_EQ(task.m_nTaskSeq, 1);
}

#if defined(TESSEL_REAL_THREAD_REFUSAL)
// Caps the process's address space at a little more than it uses, far less than a thread's
// stack, and exits 0 when the first AddTask then fails as through the seam.
[[noreturn]] void add_under_capped_address_space() {
  unsigned long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (2u << 20);
  const rlimit limit{cap, cap};
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(10);
  QvThreadTaskPool pool(2);
  QvThreadTask task;
  try {
    pool.AddTask(&task, 3);
  } catch (const std::system_error& e) {
    if (e.code() != std::errc::resource_unavailable_try_again) std::_Exit(12);
    std::_Exit(task.m_nTaskState.load() != 0 ? 13 : 0);
  }
  std::_Exit(11);
}

TEST(ThreadPoolFailureDeathTest, TheSystemRefusingAThreadReadsTheSame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(add_under_capped_address_space(), testing::ExitedWithCode(0), "");
}
#endif

TEST(ThreadPoolStress, ProducersPrioritiesNestedTasksAndRacingWaits) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 1500;
  QvThreadTaskPool pool(4);
  std::atomic<long> work_done{0};

  struct Nested : QvThreadTask {
    std::atomic<long>* done = nullptr;
    std::atomic<int> runs{0};
    void DoThreadTask() override {
      runs.fetch_add(1);
      done->fetch_add(1);
    }
  };
  struct Parent : QvThreadTask {
    QvThreadTaskPool* pool = nullptr;
    std::atomic<long>* done = nullptr;
    Nested* child = nullptr;  // added from the worker thread when present
    std::atomic<int> runs{0};
    void DoThreadTask() override {
      runs.fetch_add(1);
      done->fetch_add(1);
      if (child != nullptr) pool->AddTask(child, m_nTaskPriority - 1);
    }
  };

  std::vector<std::vector<Parent>> parents(kProducers);
  std::vector<std::vector<Nested>> children(kProducers);
  for (int p = 0; p < kProducers; ++p) {
    parents[p] = std::vector<Parent>(kPerProducer);
    children[p] = std::vector<Nested>(kPerProducer);
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        Parent& task = parents[p][i];
        task.pool = &pool;
        task.done = &work_done;
        children[p][i].done = &work_done;
        if (i % 5 == 0) task.child = &children[p][i];
        pool.AddTask(&task, (i * 7 + p) % 8 - 4);
        if (i % 3 == 0) pool.WaitFinish(&task, false);  // races the worker that runs it
      }
      for (int i = 0; i < kPerProducer; ++i) {
        pool.WaitFinish(&parents[p][i], i % 2 == 0);
        // A child is added before its parent finishes, so it is in the pool by now.
        if (parents[p][i].child != nullptr) pool.WaitFinish(parents[p][i].child, false);
      }
      // Second round: the same tasks again, from this producer, without children.
      for (int i = 0; i < kPerProducer; i += 10) {
        parents[p][i].child = nullptr;
        pool.AddTask(&parents[p][i], 0);
      }
      for (int i = 0; i < kPerProducer; i += 10) pool.WaitFinish(&parents[p][i], false);
    });
  for (auto& t : producers) t.join();

  long expected = 0;
  for (int p = 0; p < kProducers; ++p)
    for (int i = 0; i < kPerProducer; ++i) {
      const Parent& task = parents[p][i];
      const int want = i % 10 == 0 ? 2 : 1;
      ASSERT_EQ(task.runs.load(), want) << p << "/" << i;
      ASSERT_EQ(task.m_nTaskState.load(), 3);
      expected += want;
      if (i % 5 == 0) {
        ASSERT_EQ(children[p][i].runs.load(), 1);
        ASSERT_EQ(children[p][i].m_nTaskState.load(), 3);
        ++expected;
      }
    }
  EXPECT_EQ(work_done.load(), expected);
  EXPECT_LE(workers_of(pool), 4u);
}

}  // namespace
