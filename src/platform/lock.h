// A re-entrant lock: a critical section on Windows, a recursive mutex elsewhere.
#pragma once

#include <cstddef>

namespace tessel::platform {

class RecursiveLock {
public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();

private:
  // Big enough for CRITICAL_SECTION (40 bytes on x64) and std::recursive_mutex (40 on glibc).
  alignas(8) unsigned char storage_[64];
};

}  // namespace tessel::platform
