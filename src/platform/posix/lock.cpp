// The re-entrant lock over std::recursive_mutex.
#include <mutex>
#include <new>

#include "platform/lock.h"

namespace tessel::platform {
namespace {
// Keeps a std::recursive_mutex in the lock's own bytes: the constructor builds it there with
// placement new, and the other methods reach it through mutex_of.
std::recursive_mutex& mutex_of(unsigned char* storage) {
  return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}
}  // namespace

static_assert(sizeof(std::recursive_mutex) <= 64, "lock storage too small");

RecursiveLock::RecursiveLock() { new (storage_) std::recursive_mutex; }
// Placement new needs this explicit destructor call; no thread may still hold the lock.
RecursiveLock::~RecursiveLock() { mutex_of(storage_).~recursive_mutex(); }
void RecursiveLock::lock() { mutex_of(storage_).lock(); }
bool RecursiveLock::try_lock() { return mutex_of(storage_).try_lock(); }
void RecursiveLock::unlock() { mutex_of(storage_).unlock(); }

}  // namespace tessel::platform
