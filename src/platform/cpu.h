// A hint to the processor inside a busy-wait loop: lets a sibling hardware thread run and
// keeps the loop from flooding the memory system.
#pragma once

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace tessel::platform {

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
  _mm_pause();
#endif
}

}  // namespace tessel::platform
