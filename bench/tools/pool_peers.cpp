// The task pool against Boost.Asio's thread_pool, oneTBB and a thread per task, on the same
// work in one run: tiny tasks from one producer, tiny tasks from four producers with eight
// priorities, and ~100 us tasks of arithmetic. Rounds interleave the contenders; the medians
// are printed with the pool's throughput as a ratio to each peer's. Then the heap held per
// queued task, with the workers blocked so that every task sits in the queue.
//   pool_peers [--rounds N] [--only tessel] [--work 0|1|2]
#include <tessel/thread_pool.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <malloc.h>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

// Heap in use, for the memory figures: every allocation of the program passes through here.
namespace {
std::atomic<long long> g_heap{0};
}
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_heap.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_heap.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using Clock = std::chrono::steady_clock;

// Resident memory of the process: seen by allocators that bypass operator new (oneTBB's).
long long resident_bytes() {
  long long size = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld %lld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

// Heap (operator new) and resident growth per queued task, in bytes.
struct PerTask {
  double heap = 0;
  double resident = 0;
};

constexpr int kWorkers = 4;
constexpr int kTiny = 200000;
constexpr int kProducers = 4;
constexpr int kPriorities = 8;
constexpr int kHeavy = 2000;

std::atomic<long> g_counter{0};
std::atomic<unsigned long long> g_sink{0};
unsigned long long g_heavy_rounds = 0;  // calibrated to about 100 us

// About 100 us of arithmetic that the compiler cannot fold away.
void heavy_work(unsigned seed) {
  unsigned long long x = seed | 1u;
  for (unsigned long long i = 0; i < g_heavy_rounds; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  g_sink.fetch_add(x, std::memory_order_relaxed);
}

void calibrate() {
  g_heavy_rounds = 1000;
  for (;;) {
    const auto start = Clock::now();
    for (int i = 0; i < 50; ++i) heavy_work(i);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 50;
    if (us >= 20) {
      g_heavy_rounds = static_cast<unsigned long long>(g_heavy_rounds * 100.0 / us);
      return;
    }
    g_heavy_rounds *= 4;
  }
}

struct Work {
  enum Kind { kTinyOne, kTinyMany, kHeavyOne } kind;
  int tasks() const { return kind == kHeavyOne ? kHeavy : kTiny; }
  int producers() const { return kind == kTinyMany ? kProducers : 1; }
  void run(int i) const {
    if (kind == kHeavyOne)
      heavy_work(static_cast<unsigned>(i));
    else
      g_counter.fetch_add(1, std::memory_order_relaxed);
  }
};

// Runs `produce(p, first, last)` for each producer's share of the tasks, on the calling thread
// when there is one producer.
void split(const Work& work, const std::function<void(int, int, int)>& produce) {
  const int n = work.tasks(), producers = work.producers();
  if (producers == 1) {
    produce(0, 0, n);
    return;
  }
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back(produce, p, n * p / producers, n * (p + 1) / producers);
  for (auto& t : threads) t.join();
}

// --- the contenders; each returns seconds for the whole work, pool start and stop included.

struct PoolTask : QvThreadTask {
  const Work* work = nullptr;
  int index = 0;
  void DoThreadTask() override { work->run(index); }
};

double run_tessel(const Work& work) {
  std::vector<PoolTask> tasks(static_cast<std::size_t>(work.tasks()));
  for (int i = 0; i < work.tasks(); ++i) {
    tasks[i].work = &work;
    tasks[i].index = i;
  }
  const auto start = Clock::now();
  {
    QvThreadTaskPool pool(kWorkers);
    split(work, [&](int, int first, int last) {
      for (int i = first; i < last; ++i) pool.AddTask(&tasks[i], i % kPriorities);
    });
    for (auto& t : tasks) pool.WaitFinish(&t, false);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_asio(const Work& work) {
  const auto start = Clock::now();
  {
    boost::asio::thread_pool pool(kWorkers);
    std::latch done(work.tasks());
    split(work, [&](int, int first, int last) {
      for (int i = first; i < last; ++i)
        boost::asio::post(pool, [&work, &done, i] {
          work.run(i);
          done.count_down();
        });
    });
    done.wait();
    pool.join();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_tbb(const Work& work) {
  const auto start = Clock::now();
  {
    tbb::task_arena arena(kWorkers);
    std::vector<tbb::task_group> groups(static_cast<std::size_t>(work.producers()));
    split(work, [&](int p, int first, int last) {
      arena.execute([&, p, first, last] {
        for (int i = first; i < last; ++i) groups[p].run([&work, i] { work.run(i); });
      });
    });
    for (auto& g : groups) arena.execute([&g] { g.wait(); });
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_threads(const Work& work) {
  const auto start = Clock::now();
  std::latch done(work.tasks());
  split(work, [&](int, int first, int last) {
    for (int i = first; i < last; ++i)
      std::thread([&work, &done, i] {
        work.run(i);
        done.count_down();
      }).detach();
  });
  done.wait();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Contender {
  const char* name;
  double (*run)(const Work&);
};
const Contender kContenders[] = {
    {"tessel", run_tessel}, {"asio", run_asio}, {"tbb", run_tbb}, {"thread/task", run_threads}};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// --- memory: heap held per queued task, every worker blocked meanwhile.

class Gate {
public:
  void open() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> hold(lock_);
    cv_.wait(hold, [this] { return open_; });
  }

private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct GateTask : QvThreadTask {
  Gate* gate = nullptr;
  void DoThreadTask() override {
    if (gate != nullptr) gate->pass();
  }
};

constexpr int kQueued = 100000;

// Bytes of heap per queued task that adding `kQueued` tasks costs. The tasks themselves are
// the caller's and are made before the first reading.
PerTask tessel_bytes_per_task(int priorities) {
  std::vector<GateTask> tasks(kQueued);
  Gate gate;
  std::vector<GateTask> blockers(kWorkers);
  QvThreadTaskPool pool(kWorkers);
  for (auto& b : blockers) {
    b.gate = &gate;
    pool.AddTask(&b, 1 << 20);
    while (b.m_nTaskState.load() != 2) std::this_thread::yield();
  }
  const long long before = g_heap.load(), rss_before = resident_bytes();
  for (int i = 0; i < kQueued; ++i) pool.AddTask(&tasks[i], i % priorities);
  const long long after = g_heap.load(), rss_after = resident_bytes();
  gate.open();
  for (auto& t : tasks) pool.WaitFinish(&t, false);
  return {static_cast<double>(after - before) / kQueued,
          static_cast<double>(rss_after - rss_before) / kQueued};
}

PerTask asio_bytes_per_task() {
  Gate gate;
  boost::asio::thread_pool pool(kWorkers);
  std::latch started(kWorkers);
  for (int w = 0; w < kWorkers; ++w)
    boost::asio::post(pool, [&] {
      started.count_down();
      gate.pass();
    });
  started.wait();
  const long long before = g_heap.load(), rss_before = resident_bytes();
  for (int i = 0; i < kQueued; ++i) boost::asio::post(pool, [] { g_counter.fetch_add(1); });
  const long long after = g_heap.load(), rss_after = resident_bytes();
  gate.open();
  pool.join();
  return {static_cast<double>(after - before) / kQueued,
          static_cast<double>(rss_after - rss_before) / kQueued};
}

PerTask tbb_bytes_per_task() {
  Gate gate;
  tbb::task_arena arena(kWorkers);
  tbb::task_group blockers, group;
  std::latch started(kWorkers - 1);
  // The calling thread is one of the arena's four; the other three are held here.
  arena.execute([&] {
    for (int w = 0; w < kWorkers - 1; ++w)
      blockers.run([&] {
        started.count_down();
        gate.pass();
      });
  });
  started.wait();
  long long before = 0, after = 0, rss_before = 0, rss_after = 0;
  arena.execute([&] {
    before = g_heap.load();
    rss_before = resident_bytes();
    for (int i = 0; i < kQueued; ++i) group.run([] { g_counter.fetch_add(1); });
    after = g_heap.load();
    rss_after = resident_bytes();
  });
  gate.open();
  arena.execute([&] {
    group.wait();
    blockers.wait();
  });
  return {static_cast<double>(after - before) / kQueued,
          static_cast<double>(rss_after - rss_before) / kQueued};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool only_tessel = false;
  int only_work = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
      only_tessel = std::strcmp(argv[++i], "tessel") == 0;
    else if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc)
      only_work = std::atoi(argv[++i]);
  }
  calibrate();

  const struct {
    const char* label;
    Work work;
  } works[] = {
      {"200k tiny, 1 producer", {Work::kTinyOne}},
      {"200k tiny, 4 producers x 8 priorities", {Work::kTinyMany}},
      {"2k x 100us arithmetic", {Work::kHeavyOne}},
  };
  constexpr int kWorks = 3, kCount = 4;
  const int contenders = only_tessel ? 1 : kCount;
  std::vector<double> seconds[kWorks][kCount];
  for (int r = 0; r < rounds; ++r)
    for (int w = 0; w < kWorks; ++w)
      for (int c = 0; c < contenders; ++c) {
        if (only_work >= 0 && w != only_work) {
          seconds[w][c].push_back(0);
          continue;
        }
        g_counter = 0;
        seconds[w][c].push_back(kContenders[c].run(works[w].work));
        if (works[w].work.kind != Work::kHeavyOne && g_counter.load() != kTiny) {
          std::fprintf(stderr, "%s lost tasks: %ld of %d\n", kContenders[c].name,
                       g_counter.load(), kTiny);
          return 1;
        }
      }

  std::printf("medians of %d interleaved rounds, %d workers (heavy task: %llu rounds ~ 100 us)\n",
              rounds, kWorkers, g_heavy_rounds);
  std::printf("%-40s %-12s %10s %14s %14s\n", "work", "contender", "ms", "tasks/s",
              "tessel/peer");
  for (int w = 0; w < kWorks; ++w) {
    const double tessel = median(seconds[w][0]);
    for (int c = 0; c < contenders; ++c) {
      const double m = median(seconds[w][c]);
      // Throughput ratio: above 1 means the pool got through the work faster.
      std::printf("%-40s %-12s %10.2f %14.0f %14.2f\n", works[w].label, kContenders[c].name,
                  m * 1e3, works[w].work.tasks() / m, m / tessel);
    }
  }

  std::printf("\nheap per queued task (bytes through operator new; %d tasks queued behind "
              "blocked workers)\n", kQueued);
  std::printf("  tessel, 1 priority       %6.1f\n", tessel_bytes_per_task(1).heap);
  std::printf("  tessel, 8 priorities     %6.1f\n", tessel_bytes_per_task(8).heap);
  if (!only_tessel) {
    std::printf("  asio post                %6.1f\n", asio_bytes_per_task().heap);
    // oneTBB takes its task objects from an allocator of its own, out of operator new's
    // sight; the growth of the resident set stands in for it (coarse: whole pages, and pages
    // freed earlier are reused).
    std::printf("  tbb task_group::run      resident growth %.1f\n",
                tbb_bytes_per_task().resident);
  }
  return 0;
}
