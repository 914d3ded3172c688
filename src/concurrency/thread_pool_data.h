// The record behind a QvThreadTaskPool, and the rule for its default size.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "concurrency/node_cache.h"

class QvThreadTask;

struct QvThreadTaskPoolData {
  using TaskList = std::list<QvThreadTask*, tessel::concurrency::CachedAllocator<QvThreadTask*>>;
  using Queue = std::map<int, TaskList>;

  explicit QvThreadTaskPoolData(int maxThreads) : m_nMaxThreads(maxThreads) {}
  // The queue's nodes go back to m_nodes before it goes.
  ~QvThreadTaskPoolData() {
    m_queue.clear();
    m_spareEntry = Queue::node_type();
  }

  int m_nMaxThreads;  // at least 1
  int m_nAccepted = 0;
  bool m_bStop = false;
  // Guards everything here and the three fields of every task while it is in the pool.
  std::mutex m_lock;
  // In order of creation; a worker's index is its position.
  std::vector<std::thread> m_workers;
  // The task each worker runs, by the worker's index; null while that worker is idle.
  std::vector<QvThreadTask*> m_running;
  // Priority => tasks in the order added. An entry exists only while its list holds a task.
  Queue m_queue;
  std::condition_variable m_workAvailable;
  std::condition_variable m_taskFinished;

  // Bookkeeping of this implementation, also under the lock. The list nodes come from and go
  // back to m_nodes; the entry of a priority whose list has run empty is kept aside in
  // m_spareEntry for the next new priority, so steady queueing allocates nothing.
  tessel::concurrency::NodeCache m_nodes;
  Queue::node_type m_spareEntry;
  // The task each thread inside WaitFinish waits for (a task twice for two such threads): a
  // finished task wakes the waiters when one of them waits for it, and spares them the
  // wake-up otherwise, which could only send them back to sleep.
  std::vector<QvThreadTask*> m_waitedFor;
  // Whether the queue holds a task, written under the lock and read without it by a worker
  // that looks for work for a moment before it sleeps.
  std::atomic<bool> m_bQueued{false};

  // The list of `priority`, made (or taken from the spare entry) when there is none.
  TaskList& list_of(int priority);
  // Takes the first task of the greatest priority, or null (after dropping an entry met with
  // an empty list) when there is none to take.
  QvThreadTask* take_first();
};

namespace tessel::concurrency {

// The default maximum thread count from the "ThreadPoolMaxThreadCount" option (0 when unset)
// and the hardware threads the system reports (0 when unknown):
//   option 6, hardware 2   => 6      option 0, hardware 16 => 14
//   option 0, hardware 2   => 1      option 0, hardware 0  => 1      option -3 => 1
int default_max_threads(int option, unsigned hardware);

// Whether AddTask starts another worker: while there are fewer than `max`, unless one exists,
// the queue is empty and a worker is idle.
bool starts_worker(std::size_t workers, int max, bool queue_empty, bool idle_worker);

}  // namespace tessel::concurrency
