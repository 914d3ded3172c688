// Fresh memory made present ahead of its filling: whatever threads the system gives, the
// memory reads as zeros afterwards and takes what is written to it.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/anon_memory.h"
#include "platform/thread.h"

namespace {

bool refuse() { return false; }

TEST(Prefault, MemoryStaysZeroedAndWritableWithOrWithoutHelperThreads) {
  for (const bool threads : {true, false}) {
    if (!threads) tessel::platform::set_thread_start_check(&refuse);
    // Sizes below a thread's share, at it, and an odd size past several.
    for (const std::size_t size : {std::size_t{4096}, std::size_t{4} << 20, (std::size_t{17} << 20) + 123}) {
      tessel::platform::AnonymousMemory memory;
      ASSERT_TRUE(memory.map(size));
      tessel::platform::prefault(memory.data(), size);
      auto* bytes = static_cast<unsigned char*>(memory.data());
      std::size_t nonzero = 0;
      for (std::size_t i = 0; i < size; i += 512) nonzero += bytes[i] != 0;
      EXPECT_EQ(0u, nonzero) << size;
      bytes[size - 1] = 7;
      EXPECT_EQ(7, bytes[size - 1]);
    }
    tessel::platform::set_thread_start_check(nullptr);
  }
}

}  // namespace
