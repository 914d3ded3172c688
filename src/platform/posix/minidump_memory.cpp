// Which memory a dump holds: each thread's stack, the small windows that stack words and
// registers point into, the modules' writable segments, or every readable private mapping.
#include <sys/syscall.h>

#include <cstring>

#include "platform/posix/minidump_job.h"

namespace tessel::platform::minidump {
namespace {

constexpr std::uint64_t kRedZone = 128;
constexpr std::uint64_t kMaxStack = 8u << 20;
constexpr std::uint64_t kWindowBefore = 128;
constexpr std::uint64_t kWindowAfter = 128;

// The first mapping that starts above `address`, or null.
Mapping* mapping_above(Job& job, std::uint64_t address) {
  std::size_t lo = 0, hi = job.mapping_count;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (job.mappings[mid].start <= address) lo = mid + 1;
    else hi = mid;
  }
  return lo < job.mapping_count ? &job.mappings[lo] : nullptr;
}

bool is_arena(const Job& job, const Mapping& m) {
  return m.start < job.arena_end && m.end > job.arena_start;
}

// Kernel pages that cannot be read through the process's memory, or mean nothing in a dump.
bool is_special(const Job& job, const Mapping& m) {
  return path_is(job, m, "[vvar]") || path_is(job, m, "[vsyscall]") || is_arena(job, m);
}

void add_range(Job& job, std::uint64_t start, std::uint64_t end) {
  if (end <= start || job.range_count == job.range_capacity) return;
  job.ranges[job.range_count++] = Range{start, end - start};
}

void sift_down(Range* a, std::size_t root, std::size_t n) {
  for (;;) {
    std::size_t child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && a[child + 1].start > a[child].start) ++child;
    if (a[root].start >= a[child].start) return;
    Range t = a[root];
    a[root] = a[child];
    a[child] = t;
    root = child;
  }
}

// In place, no allocation: a heap sort by start address.
void sort_ranges(Range* a, std::size_t n) {
  if (n < 2) return;
  for (std::size_t i = n / 2; i-- > 0;) sift_down(a, i, n);
  for (std::size_t end = n - 1; end > 0; --end) {
    Range t = a[0];
    a[0] = a[end];
    a[end] = t;
    sift_down(a, 0, end);
  }
}

void merge_ranges(Job& job) {
  sort_ranges(job.ranges, job.range_count);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < job.range_count; ++i) {
    Range r = job.ranges[i];
    if (r.size == 0) continue;
    if (kept > 0) {
      Range& last = job.ranges[kept - 1];
      if (r.start <= last.start + last.size) {
        std::uint64_t end = r.start + r.size;
        if (end > last.start + last.size) last.size = end - last.start;
        continue;
      }
    }
    job.ranges[kept++] = r;
  }
  job.range_count = kept;
}

}  // namespace

void choose_stacks(Job& job) {
  for (std::size_t i = 0; i < job.thread_count; ++i) {
    ThreadState& t = job.threads[i];
    t.stack = Range{};
    std::uint64_t sp = t.context.Rsp;
    std::uint64_t low = sp >= kRedZone ? sp - kRedZone : 0;
    Mapping* m = find_mapping(job, sp);
    if (m == nullptr || (m->flags & kRead) == 0) {
      // A stack overflow: the pointer lies in the guard page or below the stack.
      m = mapping_above(job, sp);
      if (m == nullptr || (m->flags & kRead) == 0) continue;
      low = m->start;
    }
    if (low < m->start) low = m->start;
    std::uint64_t high = m->end - low > kMaxStack ? low + kMaxStack : m->end;
    m->flags |= kHoldsStack;
    t.stack = Range{low, high - low};
  }
}

void add_referenced_windows(Job& job, const ThreadState& thread, const char* stack_bytes,
                            std::size_t stack_size, std::size_t& budget) {
  std::size_t first = job.range_count;
  auto consider = [&](std::uint64_t value) {
    if (budget == 0) return;
    const Mapping* m = find_mapping(job, value);
    if (m == nullptr || (m->flags & kRead) == 0 || (m->flags & (kHoldsStack | kExecute)) != 0 ||
        is_special(job, *m))
      return;
    std::uint64_t start = (value & ~std::uint64_t{15}) - kWindowBefore;
    std::uint64_t end = (value & ~std::uint64_t{15}) + kWindowAfter;
    if (start < m->start || start > value) start = m->start;
    if (end > m->end || end < value) end = m->end;
    for (std::size_t i = first; i < job.range_count; ++i) {
      const Range& r = job.ranges[i];
      if (value >= r.start && value < r.start + r.size) return;  // already held
    }
    add_range(job, start, end);
    --budget;
  };
  const CONTEXT& c = thread.context;
  const std::uint64_t registers[] = {c.Rax, c.Rcx, c.Rdx, c.Rbx, c.Rbp, c.Rsi, c.Rdi, c.R8,
                                     c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15};
  for (std::uint64_t value : registers) consider(value);
  for (std::size_t at = 0; at + 8 <= stack_size; at += 8) {
    std::uint64_t value;
    __builtin_memcpy(&value, stack_bytes + at, 8);
    consider(value);
  }
}

void add_data_segments(Job& job) {
  for (std::size_t i = 0; i < job.module_count; ++i) {
    const ModuleInfo& module = job.modules[i];
    for (std::uint32_t s = 0; s < module.writable_count; ++s) {
      std::uint64_t start = module.writable[s][0], end = module.writable[s][1];
      // Only what is mapped and readable; the .bss past the file lies in a mapping of its own.
      for (std::size_t k = 0; k < job.mapping_count; ++k) {
        const Mapping& m = job.mappings[k];
        if (m.end <= start || m.start >= end) continue;
        if ((m.flags & kRead) == 0 || (m.flags & kHoldsStack) != 0 || is_special(job, m)) continue;
        add_range(job, start > m.start ? start : m.start, end < m.end ? end : m.end);
      }
    }
  }
}

void finish_ranges(Job& job) {
  merge_ranges(job);
  // Nothing may overlap a stack, which the MemoryList holds already.
  for (std::size_t t = 0; t < job.thread_count; ++t) {
    const Range& stack = job.threads[t].stack;
    if (stack.size == 0) continue;
    std::uint64_t s0 = stack.start, s1 = stack.start + stack.size;
    std::size_t count = job.range_count;
    for (std::size_t i = 0; i < count; ++i) {
      Range& r = job.ranges[i];
      std::uint64_t r0 = r.start, r1 = r.start + r.size;
      if (r1 <= s0 || r0 >= s1) continue;
      if (r0 < s0) {
        r.size = s0 - r0;
        if (r1 > s1) add_range(job, s1, r1);
      } else {
        r.start = s1 < r1 ? s1 : r1;
        r.size = r1 - r.start;
      }
    }
  }
  merge_ranges(job);
}

namespace {

// A mapping this large and mostly empty (reserved address space, a sanitizer's shadow) is
// taken page run by page run, as far as the scanning budget reaches.
constexpr std::uint64_t kSparseSize = 1ull << 30;
constexpr std::uint64_t kScanBudgetPages = 16ull << 20;  // 64 GiB of address space

void add_full(Job& job, std::uint64_t start, std::uint64_t end) {
  if (end > start && job.full_count < job.full_capacity) job.full[job.full_count++] = Range{start, end - start};
}

// The runs of pages that are in memory; false when the budget did not reach.
bool add_resident_runs(Job& job, const Mapping& m, std::uint64_t& budget) {
  constexpr std::uint64_t kPage = 4096;
  const std::uint64_t pages = (m.end - m.start) / kPage;
  if (pages > budget) return false;
  budget -= pages;
  auto* vector = reinterpret_cast<unsigned char*>(job.scratch);
  const std::uint64_t step = job.scratch_capacity;  // pages per call
  std::uint64_t run_start = 0;
  bool in_run = false;
  for (std::uint64_t first = 0; first < pages; first += step) {
    std::uint64_t n = pages - first < step ? pages - first : step;
    std::uint64_t at = m.start + first * kPage;
    if (raw_syscall(SYS_mincore, static_cast<long>(at), static_cast<long>(n * kPage),
                    reinterpret_cast<long>(vector)) != 0)
      std::memset(vector, 1, n);  // unknown: take it all
    for (std::uint64_t k = 0; k < n; ++k) {
      bool resident = (vector[k] & 1) != 0;
      if (resident && !in_run) {
        run_start = at + k * kPage;
        in_run = true;
      } else if (!resident && in_run) {
        add_full(job, run_start, at + k * kPage);
        in_run = false;
      }
    }
  }
  if (in_run) add_full(job, run_start, m.end);
  return true;
}

}  // namespace

void collect_full_memory(Job& job) {
  measure_residency(job);
  std::uint64_t budget = kScanBudgetPages;
  for (std::size_t i = 0; i < job.mapping_count && job.full_count < job.full_capacity; ++i) {
    const Mapping& m = job.mappings[i];
    if ((m.flags & (kRead | kPrivate)) != (kRead | kPrivate) || is_special(job, m)) continue;
    const std::uint64_t size = m.end - m.start;
    if (job.residency_known && m.resident == 0) continue;  // nothing was ever stored there
    if (job.residency_known && size >= kSparseSize && m.resident < size / 4) {
      if (!add_resident_runs(job, m, budget)) ++job.sparse_left_out;
      continue;
    }
    add_full(job, m.start, m.end);
  }
}


}  // namespace tessel::platform::minidump
