// Fresh memory made present on helper threads ahead of the one thread that fills it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/anon_memory.h"
#include "platform/thread.h"

namespace tessel::platform {
namespace {

constexpr std::size_t kPage = 4096;                       // the smallest page of either target
constexpr std::size_t kPiece = std::size_t{256} << 10;    // what a helper takes at a time
constexpr std::size_t kPerThread = std::size_t{4} << 20;  // below this a thread costs more
constexpr unsigned kMostThreads = 4;
constexpr std::size_t kEverywhere = std::numeric_limits<std::size_t>::max();

// A piece's mark: nobody's yet, a helper's while it faults it, then the writer's.
enum : unsigned char { kFree, kHelping, kDone };

}  // namespace

struct PagesAhead::State {
  char* base = nullptr;
  std::size_t size = 0;
  std::size_t pieces = 0;
  std::unique_ptr<std::atomic<unsigned char>[]> marks;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> helpers;
};

void PagesAhead::start(void* p, std::size_t size) {
  finish();
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const auto helpers = static_cast<unsigned>(
      std::min<std::size_t>({std::size_t{kMostThreads}, hardware - 1, size / kPerThread}));
  if (helpers == 0) return;  // the writer faults its pages itself
  auto state = std::make_unique<State>();
  state->base = static_cast<char*>(p);
  state->size = size;
  state->pieces = (size + kPiece - 1) / kPiece;
  state->marks = std::make_unique<std::atomic<unsigned char>[]>(state->pieces);
  for (std::size_t k = 0; k < state->pieces; ++k) state->marks[k].store(kFree, std::memory_order_relaxed);
  state->helpers.reserve(helpers);  // no allocation once threads run: a started one is kept
  state_ = state.release();
  reached_ = 0;
  for (unsigned i = 0; i < helpers; ++i) {
    try {
      state_->helpers.push_back(start_thread([this] { help(); }));
    } catch (const std::system_error&) {
      break;  // the rest is faulted by those started, or by the writer
    }
  }
  if (state_->helpers.empty()) finish();
}

void PagesAhead::help() {
  State& s = *state_;
  while (!s.stop.load(std::memory_order_relaxed)) {
    const std::size_t k = s.next.fetch_add(1, std::memory_order_relaxed);
    if (k >= s.pieces) return;
    unsigned char free = kFree;
    if (!s.marks[k].compare_exchange_strong(free, kHelping, std::memory_order_acquire)) continue;
    char* begin = s.base + k * kPiece;
    char* end = s.base + std::min(s.size, (k + 1) * kPiece);
    for (char* q = begin; q < end; q += kPage) *reinterpret_cast<volatile char*>(q) = 0;
    s.marks[k].store(kDone, std::memory_order_release);
  }
}

void PagesAhead::wait_for(std::size_t offset) {
  if (state_ == nullptr) {
    reached_ = kEverywhere;
    return;
  }
  State& s = *state_;
  offset = std::min(offset, s.size);
  const std::size_t last = offset == 0 ? 0 : (offset - 1) / kPiece + 1;  // pieces to reach
  for (std::size_t k = reached_ / kPiece; k < last; ++k) {
    // A piece no helper has taken is the writer's to fault; one being faulted is waited for.
    unsigned char free = kFree;
    if (s.marks[k].compare_exchange_strong(free, kDone, std::memory_order_acquire)) continue;
    while (s.marks[k].load(std::memory_order_acquire) != kDone) std::this_thread::yield();
  }
  reached_ = last == s.pieces ? kEverywhere : last * kPiece;
}

void PagesAhead::finish() {
  if (state_ != nullptr) {
    state_->stop.store(true, std::memory_order_relaxed);
    for (std::thread& t : state_->helpers) t.join();
    delete state_;
    state_ = nullptr;
  }
  reached_ = kEverywhere;
}

}  // namespace tessel::platform
