// POSIX backend only: the working state of one minidump, which lives in memory mapped for it
// alone (nothing comes from the heap), and the steps that fill it. Every step may run after a
// crash: system calls only, no locks, no stdio.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tessel/win32.h>

namespace tessel::platform::minidump {

constexpr std::uint8_t kRead = 0x01;
constexpr std::uint8_t kWrite = 0x02;
constexpr std::uint8_t kExecute = 0x04;
constexpr std::uint8_t kPrivate = 0x08;
constexpr std::uint8_t kHoldsStack = 0x10;  // the mapping of a thread stack that is dumped

// One line of /proc/PID/maps; the path is a slice of the maps text.
struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t offset = 0;
  std::uint64_t inode = 0;
  std::uint32_t path_at = 0;
  std::uint32_t path_size = 0;
  std::uint8_t flags = 0;
  std::uint64_t resident = 0;  // bytes in memory or swap (Rss + Swap of /proc/PID/smaps)
};

struct Range {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

struct ThreadState {
  CONTEXT context;
  std::uint32_t tid = 0;
  bool attached = false;
  bool stopped = false;
  bool has_context = false;
  int resume_signal = 0;  // a signal that arrived while it was being stopped, given back on detach
  Range stack;
  std::uint32_t context_rva = 0;
  std::uint32_t stack_rva = 0;
};

struct ModuleInfo {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  std::uint32_t path_at = 0;
  std::uint32_t path_size = 0;
  std::uint8_t build_id[64] = {};
  std::uint32_t build_id_size = 0;
  std::uint64_t writable[8][2] = {};  // writable PT_LOAD segments: start, end
  std::uint32_t writable_count = 0;
};

// Buffered output at explicit offsets (pwrite), so that no file position is relied on.
struct Output {
  int fd = -1;
  std::uint64_t position = 0;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  std::uint64_t buffer_at = 0;
  bool failed = false;
};

struct Job {
  // What the caller asked for.
  int fd = -1;
  std::uint32_t type = 0;
  int pid = 0;
  std::uint32_t caller_tid = 0;
  bool has_exception = false;
  std::uint32_t exception_tid = 0;
  EXCEPTION_RECORD record;
  CONTEXT exception_context;
  CONTEXT caller_context;
  bool may_trace = true;  // false when the calling process itself writes (no helper)
  std::uint64_t arena_start = 0;  // this job's own working memory, never dumped
  std::uint64_t arena_end = 0;

  // What the helper reports back.
  volatile int result = 0;  // 1 written, -1 failed
  bool trace_refused = false;
  std::uint32_t threads_unread = 0;
  bool residency_known = false;
  std::uint32_t sparse_left_out = 0;  // huge, sparse mappings a full dump could not scan

  char* maps_text = nullptr;
  std::size_t maps_size = 0;
  std::size_t maps_capacity = 0;
  Mapping* mappings = nullptr;
  std::size_t mapping_count = 0;
  std::size_t mapping_capacity = 0;

  ThreadState* threads = nullptr;
  std::size_t thread_count = 0;
  std::size_t thread_capacity = 0;

  ModuleInfo* modules = nullptr;
  std::size_t module_count = 0;
  std::size_t module_capacity = 0;

  Range* ranges = nullptr;  // memory beyond the stacks for the MemoryList
  std::size_t range_count = 0;
  std::size_t range_capacity = 0;
  Range* full = nullptr;    // the Memory64List
  std::size_t full_count = 0;
  std::size_t full_capacity = 0;

  char* status_text = nullptr;
  std::size_t status_size = 0;
  std::size_t status_capacity = 0;

  char* scratch = nullptr;  // for reading memory and files
  std::size_t scratch_capacity = 0;

  Output out;
};

// Raw system calls with the kernel's result (-errno on failure), bypassing errno and every
// library wrapper that might lock or be intercepted.
long raw_syscall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                 long f = 0);

// Copies `size` bytes of this process's memory at `address`; false where any of it cannot be
// read. Never faults.
bool peek(const Job& job, std::uint64_t address, void* into, std::size_t size);

// The whole of a small text file into `buffer` (at most `capacity` bytes); the size read, 0 on
// failure.
std::size_t read_text_file(const char* path, char* buffer, std::size_t capacity);
// "/proc/<pid>/<name>" into `out` (at least 40 bytes).
void proc_path(char* out, int pid, const char* name);

// /proc/PID/maps text -> mappings, in address order as the kernel lists them. Lines that do not
// parse are left out; at most `capacity` are kept.
std::size_t parse_maps(const char* text, std::size_t size, Mapping* out, std::size_t capacity);
// The mapping that holds `address`, or null.
const Mapping* find_mapping(const Job& job, std::uint64_t address);
Mapping* find_mapping(Job& job, std::uint64_t address);
bool path_is(const Job& job, const Mapping& m, const char* name);
// Fills each mapping's `resident` from /proc/PID/smaps (sets residency_known when it could).
void measure_residency(Job& job);

// Threads: lists and stops every thread but the caller (through ptrace where allowed), reads
// their registers, and lets them go again.
void capture_threads(Job& job);
void release_threads(Job& job);
// The calling thread's registers, as they are at the call (rip = the return address).
extern "C" void tessel_capture_context(CONTEXT* context);

// Memory by level: each thread's stack, then (by the flags) the referenced windows, the data
// segments of the modules, every readable private mapping.
void choose_stacks(Job& job);
void add_referenced_windows(Job& job, const ThreadState& thread, const char* stack_bytes,
                            std::size_t stack_size, std::size_t& budget);
void add_data_segments(Job& job);
void finish_ranges(Job& job);
void collect_full_memory(Job& job);

// The GNU build-id among ELF notes (a PT_NOTE segment's bytes) into `module`, if there is one.
void find_build_id(const unsigned char* bytes, std::size_t size, ModuleInfo& module);
// Modules: every ELF file mapped from its start, with its extent and GNU build-id.
void collect_modules(Job& job);

// Output.
void out_append(Output& out, const void* data, std::size_t size);
void out_align(Output& out, std::size_t alignment);
// Appends this process's memory; unreadable pages are written as zeros.
void out_append_memory(Job& job, std::uint64_t address, std::uint64_t size);
void out_write_at(Output& out, std::uint64_t position, const void* data, std::size_t size);
void out_flush(Output& out);

// The whole file: every stream in order, then the header and directory.
bool write_dump_file(Job& job);

}  // namespace tessel::platform::minidump
