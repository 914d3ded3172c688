// The priority task pool: one lock over a map from priority to FIFO lists, workers started on
// demand up to the maximum, every waiter woken per finished task.
#include <tessel/thread_pool.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "concurrency/thread_pool_data.h"
#include "host/option_lookup.h"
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

}  // namespace

namespace tessel::concurrency {

int default_max_threads(int option, unsigned hardware) {
  long long count = option;
  if (count == 0) count = static_cast<long long>(hardware) - 2;
  return count < 1 ? 1 : static_cast<int>(std::min<long long>(count, INT_MAX));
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

void QvThreadTaskPool::AddTask(QvThreadTask* task, int priority) {
  if (task == nullptr) throw std::invalid_argument("QvThreadTaskPool::AddTask: no task");
  QvThreadTaskPoolData* data = m_pData;
  {
    std::lock_guard<std::mutex> hold(data->m_lock);
    const std::size_t workers = data->m_workers.size();
    if (workers < static_cast<std::size_t>(data->m_nMaxThreads)) {
      const bool idle_worker = std::find(data->m_running.begin(), data->m_running.end(),
                                         nullptr) != data->m_running.end();
      if (workers == 0 || !data->m_queue.empty() || !idle_worker) {
        // Room first, so that nothing can fail between starting the thread and recording it.
        data->m_workers.reserve(workers + 1);
        data->m_running.reserve(workers + 1);
        const int index = static_cast<int>(workers);
        data->m_workers.push_back(
            tessel::platform::start_thread([data, index] { TaskThread(data, index); }));
        data->m_running.push_back(nullptr);
      }
    }
    data->m_queue[priority].push_back(task);
    set_state(task, kQueued);
    task->m_nTaskPriority = priority;
    task->m_nTaskSeq = data->m_nAccepted;
    // The counter wraps after 2^32 tasks rather than overflowing.
    data->m_nAccepted = static_cast<int>(static_cast<unsigned>(data->m_nAccepted) + 1u);
  }
  data->m_workAvailable.notify_one();
}

void QvThreadTaskPool::TaskThread(QvThreadTaskPoolData* data, int index) {
  for (;;) {
    QvThreadTask* task = nullptr;
    {
      std::unique_lock<std::mutex> hold(data->m_lock);
      data->m_workAvailable.wait(hold, [data] { return !data->m_queue.empty() || data->m_bStop; });
      if (data->m_bStop) return;
      auto entry = std::prev(data->m_queue.end());
      if (entry->second.empty()) {
        data->m_queue.erase(entry);
        continue;
      }
      task = entry->second.front();
      entry->second.pop_front();
      if (entry->second.empty()) data->m_queue.erase(entry);
      set_state(task, kRunning);
      data->m_running[index] = task;
    }
    task->DoThreadTask();
    {
      std::lock_guard<std::mutex> hold(data->m_lock);
      set_state(task, kFinished);
      data->m_running[index] = nullptr;
    }
    data->m_taskFinished.notify_all();
  }
}

void QvThreadTaskPool::WaitFinish(QvThreadTask* task, bool callOnFinish) {
  if (task == nullptr) return;
  if (task->m_nTaskState.load(std::memory_order_acquire) != kFinished) {
    QvThreadTaskPoolData* data = m_pData;
    std::unique_lock<std::mutex> hold(data->m_lock);
    data->m_taskFinished.wait(hold, [task] {
      return task->m_nTaskState.load(std::memory_order_relaxed) == kFinished;
    });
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
