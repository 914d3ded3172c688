// Fresh memory made present on a few threads at once.
#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/anon_memory.h"
#include "platform/thread.h"

namespace tessel::platform {
namespace {

constexpr std::size_t kPage = 4096;                     // the smallest page of either target
constexpr std::size_t kPerThread = std::size_t{4} << 20;  // below this a thread costs more
constexpr unsigned kMostThreads = 4;

void Touch(char* begin, char* end) {
  for (char* q = begin; q < end; q += kPage) *reinterpret_cast<volatile char*>(q) = 0;
}

}  // namespace

void prefault(void* p, std::size_t size) {
  char* base = static_cast<char*>(p);
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const auto parts = static_cast<unsigned>(
      std::min<std::size_t>({std::size_t{kMostThreads}, hardware, size / kPerThread}));
  if (parts < 2) return;  // one thread would only fault them in the same order the filling does
  const std::size_t part = (size / parts + kPage - 1) / kPage * kPage;
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < parts; ++i) {
    char* begin = base + std::min(size, i * part);
    char* end = base + std::min(size, (i + 1) * part);
    try {
      helpers.push_back(start_thread([begin, end] { Touch(begin, end); }));
    } catch (const std::system_error&) {
      break;  // the rest is faulted by the filling itself
    }
  }
  Touch(base, base + std::min(size, part));
  for (std::thread& t : helpers) t.join();
}

}  // namespace tessel::platform
