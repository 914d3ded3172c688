// The priority task pool: host tasks derived from QvThreadTask run on lazily started worker
// threads, greatest priority first and, among equal priorities, in the order they were added.
#pragma once

#include <atomic>

#include <tessel/export.h>

// A unit of work for QvThreadTaskPool. The host derives its tasks from it; the pool never
// copies, deletes or releases one.
class TESSEL_API QvThreadTask {
public:
  QvThreadTask();
  QvThreadTask(const QvThreadTask& other);
  QvThreadTask& operator=(const QvThreadTask& other);

  virtual ~QvThreadTask();
  // The work, run on a worker thread with no pool lock held. It must not let an exception
  // escape: the pool has no handler for one.
  virtual void DoThreadTask();
  // Called by WaitFinish(task, true) on the waiting thread once the task has finished.
  virtual void OnFinish();

  // 0 new, 1 queued, 2 running, 3 finished; written by the pool only, under its lock. Atomic
  // because WaitFinish takes a first look at it without the lock.
  std::atomic<int> m_nTaskState;
  // The priority last given to AddTask.
  int m_nTaskPriority;
  // How many tasks the pool had accepted before this one (0 for the first).
  int m_nTaskSeq;
};

struct QvThreadTaskPoolData;

class TESSEL_API QvThreadTaskPool {
public:
  // `maxThreads` of 1 or more bounds the number of workers; 0 or less asks for
  // GetDefaultMaxThreadCount(). No thread is started until the first AddTask.
  explicit QvThreadTaskPool(int maxThreads);
  QvThreadTaskPool();
  // Lets the running tasks finish, then stops and joins every worker. Tasks still queued never
  // run and keep state 1. Must not be called from one of the pool's own workers.
  ~QvThreadTaskPool();
  QvThreadTaskPool(const QvThreadTaskPool&) = delete;
  QvThreadTaskPool& operator=(const QvThreadTaskPool&) = delete;

  // Queues `task` with `priority` (larger runs earlier, negative allowed) and may start one new
  // worker. Throws std::system_error (errc::resource_unavailable_try_again) when a needed
  // worker cannot be started; the task is then neither queued nor changed. The caller keeps
  // the task alive until it has finished and adds it again only after that.
  void AddTask(QvThreadTask* task, int priority);
  // Blocks until `task`, added to this pool, has finished; then calls task->OnFinish() on this
  // thread when `callOnFinish` is true (again on every such call).
  void WaitFinish(QvThreadTask* task, bool callOnFinish);

  // The default maximum: the "ThreadPoolMaxThreadCount" option when it reads as non-zero,
  // else the hardware threads less 2; at least 1.
  static int GetDefaultMaxThreadCount();
  // False only when the "EnableThreadPool" option reads as 0.
  static bool IsThreadPoolEnbale();

private:
  static void TaskThread(QvThreadTaskPoolData* data, int index);

  QvThreadTaskPoolData* m_pData;
};
