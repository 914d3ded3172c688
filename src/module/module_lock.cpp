// The module's lock count, changed atomically from any thread.
#include "module/module_lock.h"

#include <atomic>

namespace tessel::module {
namespace {
std::atomic<long> g_locks{0};
}  // namespace

void lock() { g_locks.fetch_add(1, std::memory_order_relaxed); }
void unlock() { g_locks.fetch_sub(1, std::memory_order_release); }
long lock_count() { return g_locks.load(std::memory_order_acquire); }

}  // namespace tessel::module
