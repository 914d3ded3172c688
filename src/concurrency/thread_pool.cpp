// The priority task pool: one lock over a map from priority to FIFO lists, workers started on
// demand up to the maximum, every waiter woken per finished task.
#include <tessel/thread_pool.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "concurrency/thread_pool_data.h"
#include "host/option_lookup.h"
#include "platform/cpu.h"
#include "platform/thread.h"

namespace {

constexpr int kNew = 0;
constexpr int kQueued = 1;
constexpr int kRunning = 2;
constexpr int kFinished = 3;

// The state is read without the lock only by WaitFinish's first look; the release store of
// "finished" makes everything DoThreadTask wrote visible to a waiter that sees it.
void set_state(QvThreadTask* task, int state) {
  task->m_nTaskState.store(state, std::memory_order_release);
}

// The pool lock is held for a few dozen instructions at a time, much less than it costs to
// sleep on it and be woken, so a thread that finds it taken tries again for a moment first.
constexpr int kLockSpins = 100;
// An idle worker watches the queue for about this many pauses (some tens of microseconds)
// before it sleeps on the work-available condition: a task added meanwhile is taken without
// a wake-up call, and AddTask's notification finds nobody to wake.
constexpr int kIdleSpins = 2000;

void lock(std::unique_lock<std::mutex>& hold) {
  for (int i = 0; i < kLockSpins; ++i) {
    if (hold.try_lock()) return;
    tessel::platform::cpu_relax();
  }
  hold.lock();
}

std::unique_lock<std::mutex> hold_lock(std::mutex& mutex) {
  std::unique_lock<std::mutex> hold(mutex, std::defer_lock);
  lock(hold);
  return hold;
}

}  // namespace

namespace tessel::concurrency {

int default_max_threads(int option, unsigned hardware) {
  long long count = option;
  if (count == 0) count = static_cast<long long>(hardware) - 2;
  return count < 1 ? 1 : static_cast<int>(std::min<long long>(count, INT_MAX));
}

bool starts_worker(std::size_t workers, int max, bool queue_empty, bool idle_worker) {
  if (workers >= static_cast<std::size_t>(max)) return false;
  return workers == 0 || !queue_empty || !idle_worker;
}

}  // namespace tessel::concurrency

QvThreadTask::QvThreadTask() : m_nTaskState(kNew), m_nTaskPriority(0), m_nTaskSeq(0) {}
QvThreadTask::QvThreadTask(const QvThreadTask& other)
    : m_nTaskState(other.m_nTaskState.load()),
      m_nTaskPriority(other.m_nTaskPriority),
      m_nTaskSeq(other.m_nTaskSeq) {}
QvThreadTask& QvThreadTask::operator=(const QvThreadTask& other) {
  m_nTaskState.store(other.m_nTaskState.load());
  m_nTaskPriority = other.m_nTaskPriority;
  m_nTaskSeq = other.m_nTaskSeq;
  return *this;
}
QvThreadTask::~QvThreadTask() = default;
void QvThreadTask::DoThreadTask() {}
void QvThreadTask::OnFinish() {}

QvThreadTaskPool::QvThreadTaskPool(int maxThreads)
    : m_pData(new QvThreadTaskPoolData(maxThreads >= 1 ? maxThreads
                                                       : GetDefaultMaxThreadCount())) {}
QvThreadTaskPool::QvThreadTaskPool() : QvThreadTaskPool(0) {}

QvThreadTaskPool::~QvThreadTaskPool() {
  QvThreadTaskPoolData* data = m_pData;
  if (!data->m_workers.empty()) {
    {
      std::lock_guard<std::mutex> hold(data->m_lock);
      data->m_bStop = true;
    }
    data->m_workAvailable.notify_all();
  }
  // A busy worker finishes its task first; queued tasks stay as they are, in state 1.
  for (std::thread& worker : data->m_workers) worker.join();
  delete data;
}

QvThreadTaskPoolData::TaskList& QvThreadTaskPoolData::list_of(int priority) {
  auto entry = m_queue.lower_bound(priority);
  if (entry != m_queue.end() && entry->first == priority) return entry->second;
  if (!m_spareEntry.empty()) {
    m_spareEntry.key() = priority;
    return m_queue.insert(entry, std::move(m_spareEntry))->second;
  }
  return m_queue.emplace_hint(entry, priority, TaskList(TaskList::allocator_type(&m_nodes)))
      ->second;
}

QvThreadTask* QvThreadTaskPoolData::take_first() {
  auto entry = std::prev(m_queue.end());
  TaskList& list = entry->second;
  QvThreadTask* task = nullptr;
  if (!list.empty()) {
    task = list.front();
    list.pop_front();
  }
  if (list.empty()) {
    if (m_spareEntry.empty())
      m_spareEntry = m_queue.extract(entry);
    else
      m_queue.erase(entry);
  }
  return task;
}

void QvThreadTaskPool::AddTask(QvThreadTask* task, int priority) {
  if (task == nullptr) throw std::invalid_argument("QvThreadTaskPool::AddTask: no task");
  QvThreadTaskPoolData* data = m_pData;
  {
    std::unique_lock<std::mutex> hold = hold_lock(data->m_lock);
    const std::size_t workers = data->m_workers.size();
    const bool idle_worker = std::find(data->m_running.begin(), data->m_running.end(),
                                       nullptr) != data->m_running.end();
    if (tessel::concurrency::starts_worker(workers, data->m_nMaxThreads, data->m_queue.empty(),
                                           idle_worker)) {
      // Room first, so that nothing can fail between starting the thread and recording it.
      data->m_workers.reserve(workers + 1);
      data->m_running.reserve(workers + 1);
      const int index = static_cast<int>(workers);
      data->m_workers.push_back(
          tessel::platform::start_thread([data, index] { TaskThread(data, index); }));
      data->m_running.push_back(nullptr);
    }
    data->list_of(priority).push_back(task);
    data->m_bQueued.store(true, std::memory_order_relaxed);
    set_state(task, kQueued);
    task->m_nTaskPriority = priority;
    task->m_nTaskSeq = data->m_nAccepted;
    // The counter wraps after 2^32 tasks rather than overflowing.
    data->m_nAccepted = static_cast<int>(static_cast<unsigned>(data->m_nAccepted) + 1u);
  }
  data->m_workAvailable.notify_one();
}

void QvThreadTaskPool::TaskThread(QvThreadTaskPoolData* data, int index) {
  std::unique_lock<std::mutex> hold = hold_lock(data->m_lock);
  for (;;) {
    if (data->m_queue.empty() && !data->m_bStop) {
      // Another idle worker may win the task this one saw come in: it then watches on with
      // what is left of its time before it sleeps.
      int budget = kIdleSpins;
      while (budget > 0 && data->m_queue.empty() && !data->m_bStop) {
        hold.unlock();
        for (; budget > 0 && !data->m_bQueued.load(std::memory_order_relaxed); --budget)
          tessel::platform::cpu_relax();
        --budget;
        lock(hold);
      }
      data->m_workAvailable.wait(hold,
                                 [data] { return !data->m_queue.empty() || data->m_bStop; });
    }
    if (data->m_bStop) return;
    QvThreadTask* task = data->take_first();
    data->m_bQueued.store(!data->m_queue.empty(), std::memory_order_relaxed);
    if (task == nullptr) continue;
    set_state(task, kRunning);
    data->m_running[index] = task;
    hold.unlock();

    task->DoThreadTask();

    lock(hold);
    set_state(task, kFinished);
    data->m_running[index] = nullptr;
    if (std::find(data->m_waitedFor.begin(), data->m_waitedFor.end(), task) !=
        data->m_waitedFor.end()) {
      hold.unlock();
      data->m_taskFinished.notify_all();
      lock(hold);
    }
    // Otherwise nobody waits for this task, and the lock is kept for the next one.
  }
}

void QvThreadTaskPool::WaitFinish(QvThreadTask* task, bool callOnFinish) {
  if (task == nullptr) return;
  if (task->m_nTaskState.load(std::memory_order_acquire) != kFinished) {
    QvThreadTaskPoolData* data = m_pData;
    std::unique_lock<std::mutex> hold = hold_lock(data->m_lock);
    if (task->m_nTaskState.load(std::memory_order_relaxed) != kFinished) {
      data->m_waitedFor.push_back(task);
      data->m_taskFinished.wait(hold, [task] {
        return task->m_nTaskState.load(std::memory_order_relaxed) == kFinished;
      });
      data->m_waitedFor.erase(
          std::find(data->m_waitedFor.begin(), data->m_waitedFor.end(), task));
    }
  }
  if (callOnFinish) task->OnFinish();
}

int QvThreadTaskPool::GetDefaultMaxThreadCount() {
  return tessel::concurrency::default_max_threads(
      tessel::host::GetIntOption(L"ThreadPoolMaxThreadCount", 0),
      std::thread::hardware_concurrency());
}

bool QvThreadTaskPool::IsThreadPoolEnbale() {
  return tessel::host::GetIntOption(L"EnableThreadPool", 1) != 0;
}
