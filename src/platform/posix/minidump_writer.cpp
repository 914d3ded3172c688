// The MDMP writer on Linux: maps the dump's working memory, starts the helper that stops and
// reads the other threads, and waits for it. The helper is cloned without fork handlers and
// shares the process's memory, so it reads the mappings, stacks and ELF headers directly (no
// copy of the address space is made) while every other thread stands still.
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/minidump.h"
#include "platform/posix/minidump_job.h"
#include "platform/posix/native_path.h"

namespace tessel::platform {
namespace {

using minidump::Job;
using minidump::raw_syscall;

// Limits of one dump. The arena is reserved, not committed: untouched pages cost nothing.
constexpr std::size_t kMaxMappings = 1u << 16;
constexpr std::size_t kMapsText = 16u << 20;
constexpr std::size_t kMaxThreads = 4096;
constexpr std::size_t kMaxModules = 2048;
constexpr std::size_t kMaxRanges = 1u << 16;
constexpr std::size_t kStatusText = 64u << 10;
constexpr std::size_t kScratch = 1u << 20;
constexpr std::size_t kOutputBuffer = 256u << 10;
constexpr std::size_t kHelperStack = 256u << 10;
// How long the helper waits for the go-ahead (PR_SET_PTRACER) before it gives up.
constexpr int kGoWaitSeconds = 5;

std::size_t round_up(std::size_t n) { return (n + 63) & ~std::size_t{63}; }

struct Arena {
  char* base = nullptr;
  std::size_t size = 0;
  Job* job = nullptr;
  char* helper_stack_top = nullptr;
  volatile int go = 0;
};

template <typename T>
T* carve(char*& at, std::size_t count) {
  T* p = reinterpret_cast<T*>(at);
  at += round_up(sizeof(T) * count);
  return p;
}

bool map_arena(Arena& arena) {
  std::size_t size = round_up(sizeof(Job)) + round_up(sizeof(minidump::Mapping) * kMaxMappings) +
                     round_up(kMapsText) + round_up(sizeof(minidump::ThreadState) * kMaxThreads) +
                     round_up(sizeof(minidump::ModuleInfo) * kMaxModules) +
                     2 * round_up(sizeof(minidump::Range) * kMaxRanges) + round_up(kStatusText) +
                     round_up(kScratch) + round_up(kOutputBuffer) + kHelperStack + 4096;
  size = (size + 4095) & ~std::size_t{4095};
  long p = raw_syscall(SYS_mmap, 0, static_cast<long>(size), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p < 0 && p > -4096) return false;
  arena.base = reinterpret_cast<char*>(p);
  arena.size = size;
  char* at = arena.base;
  Job* job = new (carve<Job>(at, 1)) Job;
  job->arena_start = reinterpret_cast<std::uint64_t>(arena.base);
  job->arena_end = job->arena_start + size;
  job->mappings = carve<minidump::Mapping>(at, kMaxMappings);
  job->mapping_capacity = kMaxMappings;
  job->maps_text = carve<char>(at, kMapsText);
  job->maps_capacity = kMapsText;
  job->threads = carve<minidump::ThreadState>(at, kMaxThreads);
  job->thread_capacity = kMaxThreads;
  job->modules = carve<minidump::ModuleInfo>(at, kMaxModules);
  job->module_capacity = kMaxModules;
  job->ranges = carve<minidump::Range>(at, kMaxRanges);
  job->range_capacity = kMaxRanges;
  job->full = carve<minidump::Range>(at, kMaxRanges);
  job->full_capacity = kMaxRanges;
  job->status_text = carve<char>(at, kStatusText);
  job->status_capacity = kStatusText;
  job->scratch = carve<char>(at, kScratch);
  job->scratch_capacity = kScratch;
  job->out.buffer = carve<char>(at, kOutputBuffer);
  job->out.capacity = kOutputBuffer;
  at += kHelperStack;
  arena.helper_stack_top = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) & ~std::uintptr_t{63});
  arena.job = job;
  return true;
}

void unmap_arena(Arena& arena) {
  if (arena.base != nullptr) raw_syscall(SYS_munmap, reinterpret_cast<long>(arena.base),
                                         static_cast<long>(arena.size));
  arena.base = nullptr;
}

void write_with(Job& job) {
  minidump::capture_threads(job);
  char path[48];
  minidump::proc_path(path, job.pid, "maps");
  job.maps_size = minidump::read_text_file(path, job.maps_text, job.maps_capacity);
  job.mapping_count =
      minidump::parse_maps(job.maps_text, job.maps_size, job.mappings, job.mapping_capacity);
  minidump::proc_path(path, job.pid, "status");
  job.status_size = minidump::read_text_file(path, job.status_text, job.status_capacity);
  minidump::collect_modules(job);
  minidump::choose_stacks(job);
  bool ok = job.maps_size != 0 && minidump::write_dump_file(job);
  minidump::release_threads(job);
  job.result = ok ? 1 : -1;
}

int helper_main(void* argument) {
  Arena& arena = *static_cast<Arena*>(argument);
  // Wait until the parent has named us its tracer (where Yama asks for that).
  timespec limit{kGoWaitSeconds, 0};
  while (__atomic_load_n(&arena.go, __ATOMIC_ACQUIRE) == 0) {
    long r = raw_syscall(SYS_futex, reinterpret_cast<long>(&arena.go), FUTEX_WAIT, 0,
                         reinterpret_cast<long>(&limit));
    if (r == -ETIMEDOUT) break;
  }
  write_with(*arena.job);
  return 0;
}

bool yama_present() {
  return raw_syscall(SYS_faccessat, AT_FDCWD,
                     reinterpret_cast<long>("/proc/sys/kernel/yama/ptrace_scope"), F_OK) == 0;
}

}  // namespace

std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(raw_syscall(SYS_gettid)); }

void* create_private_file_for_writing(const std::wstring& path) {
  int fd = ::open(native_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
}

bool write_minidump(void* file, std::uint32_t minidumpType, const EXCEPTION_POINTERS* pointers,
                    std::uint32_t exceptionThreadId) {
  const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(file));
  if (fd < 0) return false;
  Arena arena;
  if (!map_arena(arena)) return false;
  Job& job = *arena.job;
  minidump::tessel_capture_context(&job.caller_context);
  job.fd = fd;
  job.out.fd = fd;
  job.type = minidumpType;
  job.pid = static_cast<int>(raw_syscall(SYS_getpid));
  job.caller_tid = current_thread_id();
  if (pointers != nullptr) {
    job.has_exception = true;
    job.exception_tid = exceptionThreadId;
    job.exception_context = job.caller_context;
    // The caller's pointers may be damaged by the crash: copy what can be read.
    if (pointers->ExceptionRecord != nullptr)
      minidump::peek(job, reinterpret_cast<std::uint64_t>(pointers->ExceptionRecord), &job.record,
                     sizeof job.record);
    if (pointers->ContextRecord != nullptr &&
        !minidump::peek(job, reinterpret_cast<std::uint64_t>(pointers->ContextRecord),
                        &job.exception_context, sizeof job.exception_context))
      job.exception_context = job.caller_context;
  }

  // No exit signal: the host's SIGCHLD handling never sees the helper.
  long child = ::clone(helper_main, arena.helper_stack_top,
                       CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED, &arena);
  if (child > 0) {
    if (yama_present()) raw_syscall(SYS_prctl, PR_SET_PTRACER, child, 0, 0, 0);
    __atomic_store_n(&arena.go, 1, __ATOMIC_RELEASE);
    raw_syscall(SYS_futex, reinterpret_cast<long>(&arena.go), FUTEX_WAKE, 1, 0);
    int status = 0;
    while (raw_syscall(SYS_wait4, child, reinterpret_cast<long>(&status), __WALL, 0) == -EINTR) {
    }
    if (yama_present()) raw_syscall(SYS_prctl, PR_SET_PTRACER, 0, 0, 0, 0);
  } else {
    // No helper: this thread writes the dump itself, and describes itself alone.
    job.may_trace = false;
    write_with(job);
  }
  bool ok = job.result == 1;
  unmap_arena(arena);
  return ok;
}

}  // namespace tessel::platform
