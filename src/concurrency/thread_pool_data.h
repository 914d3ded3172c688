// The record behind a QvThreadTaskPool, and the rule for its default size.
#pragma once

#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class QvThreadTask;

struct QvThreadTaskPoolData {
  explicit QvThreadTaskPoolData(int maxThreads) : m_nMaxThreads(maxThreads) {}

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
  std::map<int, std::list<QvThreadTask*>> m_queue;
  std::condition_variable m_workAvailable;
  std::condition_variable m_taskFinished;
};

namespace tessel::concurrency {

// The default maximum thread count from the "ThreadPoolMaxThreadCount" option (0 when unset)
// and the hardware threads the system reports (0 when unknown):
//   option 6, hardware 2   => 6      option 0, hardware 16 => 14
//   option 0, hardware 2   => 1      option 0, hardware 0  => 1      option -3 => 1
int default_max_threads(int option, unsigned hardware);

}  // namespace tessel::concurrency
