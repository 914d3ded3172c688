// The process the crash dump benchmark snapshots: N idle threads and M MB of filled heap. It
// reads commands on standard input and answers each on standard output:
//   dump TYPE PATH   writes a minidump of itself (MINIDUMP_TYPE flags, decimal) from a helper
//                    thread, as a dump made on request is; answers "ok SECONDS" or "failed"
//   quit
// It prints "ready PID" once its threads run and its heap is filled, so that a peer (gcore)
// can snapshot the same process.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/handle.h"
#include "platform/minidump.h"

#include <unistd.h>

namespace {

std::mutex g_lock;
std::condition_variable g_wake;
bool g_quit = false;

// Each worker keeps a few heap pointers on its stack, as real threads do.
__attribute__((noinline)) void idle_worker(char* const* blocks, std::size_t count, int index) {
  char* held[8];
  for (int i = 0; i < 8; ++i) held[i] = count ? blocks[(index * 8 + i) % count] : nullptr;
  std::unique_lock<std::mutex> lock(g_lock);
  g_wake.wait(lock, [] { return g_quit; });
  asm volatile("" : : "r"(held) : "memory");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: crash_dump_target THREADS HEAP_MB\n");
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const std::size_t heap_mb = std::strtoul(argv[2], nullptr, 10);
  std::vector<std::unique_ptr<char[]>> heap;
  std::vector<char*> blocks;
  std::uint64_t x = 88172645463325252ull;
  for (std::size_t i = 0; i < heap_mb; ++i) {
    heap.emplace_back(new char[1 << 20]);
    auto* words = reinterpret_cast<std::uint64_t*>(heap.back().get());
    for (std::size_t k = 0; k < (1 << 20) / 8; ++k) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      words[k] = x;
    }
    blocks.push_back(heap.back().get());
  }
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back(idle_worker, blocks.data(), blocks.size(), i);
  std::printf("ready %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);

  std::string command;
  while (std::cin >> command && command != "quit") {
    if (command != "dump") continue;
    unsigned type = 0;
    std::string path;
    std::cin >> type >> path;
    auto start = std::chrono::steady_clock::now();
    void* file = tessel::platform::create_private_file_for_writing(
        std::wstring(path.begin(), path.end()));
    bool ok = false;
    if (tessel::platform::is_usable_handle(file)) {
      std::thread writer([&] { ok = tessel::platform::write_minidump(file, type, nullptr, 0); });
      writer.join();
      tessel::platform::close_handle(file);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ok) std::printf("ok %.6f\n", seconds);
    else std::printf("failed\n");
    std::fflush(stdout);
  }
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_quit = true;
  }
  g_wake.notify_all();
  for (auto& t : workers) t.join();
  return 0;
}
