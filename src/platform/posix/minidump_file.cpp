// The MDMP file: streams laid out one after another behind a reserved header and directory,
// which are written last, once every location is known.
#include <cpuid.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/utsname.h>

#include <cstring>
#include <ctime>

#include "platform/minidump.h"
#include "platform/posix/minidump_format.h"
#include "platform/posix/minidump_job.h"

namespace tessel::platform::minidump {
namespace {

constexpr std::uint32_t kMaxStreams = 16;
// Room is kept for all sixteen directory entries, however many are used, so data can be placed
// before the count is known.
constexpr std::uint64_t kDataStart = sizeof(mdmp::Header) + kMaxStreams * sizeof(mdmp::Directory);
// Windows of referenced memory per thread: a Normal dump grows with the threads, not the heap.
constexpr std::size_t kWindowsPerThread = 256;
// What the 32-bit locations of the MemoryList may hold beyond the stacks.
constexpr std::uint64_t kMaxListedMemory = 1ull << 30;
// Stacks are scanned in pieces of this size, so job.scratch must hold at least 64 KiB.
constexpr std::size_t kStackChunk = 64u << 10;

struct Streams {
  mdmp::Directory entries[kMaxStreams];
  std::uint32_t count = 0;
};

// Locations in the format are 32 bits wide. An offset past 4 GiB marks the dump as failed, since
// the truncated value would point at the wrong data.
std::uint32_t rva(Job& job) {
  if (job.out.position > 0xFFFFFFFFu) job.out.failed = true;
  return static_cast<std::uint32_t>(job.out.position);
}

// write_dump_file adds at most ten streams, so the limit of sixteen leaves room for more; raise
// kMaxStreams before going past it.
void add_stream(Streams& streams, std::uint32_t type, std::uint32_t at, std::uint64_t size) {
  if (streams.count == kMaxStreams) return;
  streams.entries[streams.count++] =
      mdmp::Directory{type, {static_cast<std::uint32_t>(size), at}};
}

std::size_t text_length(const char* s, std::size_t max) {
  std::size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

// UTF-8 -> UTF-16 code units, bad bytes as U+FFFD; returns the number of units and calls
// `emit` for each.
template <typename Emit>
std::size_t utf16_units(const char* s, std::size_t n, Emit emit) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < n;) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else {
      // The lead byte gives the sequence length: E2 means 3. A stray continuation byte gives 0 and
      // stays U+FFFD with length 1, so decoding resumes at the very next byte.
      std::size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      if (need != 0 && i + need <= n) {
        // Leaves the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        std::uint32_t v = b & (0x7F >> need);
        bool good = true;
        for (std::size_t k = 1; k < need; ++k) {
          unsigned char c = static_cast<unsigned char>(s[i + k]);
          if ((c & 0xC0) != 0x80) good = false;
          v = v << 6 | (c & 0x3F);
        }
        // The smallest value that needs each length, to reject overlong forms: C0 80 decodes to 0,
        // below 0x80, and comes out as two U+FFFD.
        static const std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (good && v >= kMin[need] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
          cp = v;
          len = need;
        }
      }
    }
    i += len;
    if (cp >= 0x10000) {
      // Values past the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600, which gives
      // D83D and DE00.
      emit(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      emit(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      units += 2;
    } else {
      emit(static_cast<std::uint16_t>(cp));
      ++units;
    }
  }
  return units;
}

// A MINIDUMP_STRING; returns its location.
std::uint32_t append_string(Job& job, const char* s, std::size_t n) {
  out_align(job.out, 4);
  std::uint32_t at = rva(job);
  // The byte count stands before the text, so a first pass with an empty emit measures and a
  // second one writes, with no buffer between. The count leaves out the terminating zero.
  std::uint32_t bytes = static_cast<std::uint32_t>(utf16_units(s, n, [](std::uint16_t) {}) * 2);
  out_append(job.out, &bytes, 4);
  utf16_units(s, n, [&](std::uint16_t unit) { out_append(job.out, &unit, 2); });
  const std::uint16_t zero = 0;
  out_append(job.out, &zero, 2);
  return at;
}

// Cuts the text off at capacity and adds no terminating zero; callers keep the length in used.
void append_text(char* buffer, std::size_t& used, std::size_t capacity, const char* s,
                 std::size_t n) {
  for (std::size_t i = 0; i < n && used < capacity; ++i) buffer[used++] = s[i];
}

// Moves p past the number and one dot, so repeated calls walk through a release: "6.8.0-45" gives
// 6, 8, 0. A part that is missing gives 0.
std::uint32_t parse_version_part(const char*& p) {
  std::uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<std::uint32_t>(*p++ - '0');
  if (*p == '.') ++p;
  return v;
}

void write_system_info(Job& job, Streams& streams) {
  struct utsname names;
  std::memset(&names, 0, sizeof names);
  raw_syscall(SYS_uname, reinterpret_cast<long>(&names));

  mdmp::SystemInfo info;
  std::memset(&info, 0, sizeof info);
  info.ProcessorArchitecture = mdmp::kArchitectureAmd64;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    info.VendorId[0] = ebx;
    info.VendorId[1] = edx;
    info.VendorId[2] = ecx;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    info.VersionInformation = eax;
    info.FeatureInformation = edx;
    unsigned family = (eax >> 8) & 0xF, model = (eax >> 4) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    // The extended model bits go above the basic four: eax 0x906EA has family 6 and model 0xE,
    // with 9 as the extension, so the model is 0x9E and the revision 0x9E0A.
    if (family == 0x6 || family >= 0xF) model += ((eax >> 16) & 0xF) << 4;
    info.ProcessorLevel = static_cast<std::uint16_t>(family);
    info.ProcessorRevision = static_cast<std::uint16_t>(model << 8 | (eax & 0xF));
  }
  if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) info.AMDExtendedCpuFeatures = ecx;
  unsigned long mask[16];
  std::memset(mask, 0, sizeof mask);
  // The raw call returns the number of mask bytes filled in, or a negative error. On an error the
  // loop below doesn't run and the count falls back to 1.
  long got = raw_syscall(SYS_sched_getaffinity, 0, sizeof mask, reinterpret_cast<long>(mask));
  unsigned cpus = 0;
  for (long i = 0; got > 0 && i < got / static_cast<long>(sizeof mask[0]); ++i)
    cpus += static_cast<unsigned>(__builtin_popcountl(mask[i]));
  // The field is one byte wide, so larger counts are held at 255.
  info.NumberOfProcessors = static_cast<std::uint8_t>(cpus > 255 ? 255 : cpus == 0 ? 1 : cpus);
  info.ProductType = 1;
  const char* release = names.release;
  info.MajorVersion = parse_version_part(release);
  info.MinorVersion = parse_version_part(release);
  info.BuildNumber = parse_version_part(release);
  info.PlatformId = mdmp::kPlatformLinux;

  out_align(job.out, 4);
  std::uint32_t at = rva(job);
  // The version string is written straight after this structure, so its location can be filled in
  // before it exists. The check after append_string catches any padding that would make this
  // wrong.
  info.CSDVersionRva = at + sizeof info;
  out_append(job.out, &info, sizeof info);
  // Holds three full utsname fields and the eight characters of fixed text between them.
  char csd[3 * sizeof names.release + 16];
  std::size_t used = 0;
  append_text(csd, used, sizeof csd, "Linux ", 6);
  append_text(csd, used, sizeof csd, names.release, text_length(names.release, sizeof names.release));
  append_text(csd, used, sizeof csd, " ", 1);
  append_text(csd, used, sizeof csd, names.version, text_length(names.version, sizeof names.version));
  append_text(csd, used, sizeof csd, " ", 1);
  append_text(csd, used, sizeof csd, names.machine, text_length(names.machine, sizeof names.machine));
  std::uint32_t string_at = append_string(job, csd, used);
  if (string_at != info.CSDVersionRva) job.out.failed = true;
  add_stream(streams, mdmp::kSystemInfoStream, at, sizeof info);
}

// Gives null when the thread that raised the exception is not among the dumped ones;
// write_exception then supplies the context itself.
const ThreadState* exception_thread(const Job& job) {
  for (std::size_t i = 0; i < job.thread_count; ++i)
    if (job.threads[i].tid == job.exception_tid) return &job.threads[i];
  return nullptr;
}

// Contexts, then stacks (scanned for referenced memory on the way), then the other memory.
void write_threads_and_memory(Job& job, Streams& streams) {
  for (std::size_t i = 0; i < job.thread_count; ++i) {
    ThreadState& t = job.threads[i];
    out_align(job.out, 16);
    // Kept in the ThreadState because both the thread list and the exception stream refer to this
    // copy.
    t.context_rva = rva(job);
    out_append(job.out, &t.context, sizeof t.context);
  }
  const bool referenced = (job.type & kMiniDumpWithIndirectlyReferencedMemory) != 0;
  for (std::size_t i = 0; i < job.thread_count; ++i) {
    ThreadState& t = job.threads[i];
    if (t.stack.size == 0) continue;
    out_align(job.out, 16);
    t.stack_rva = rva(job);
    out_append_memory(job, t.stack.start, t.stack.size);
    if (!referenced) continue;
    // Set anew for each thread, so that one deep stack can't use up the windows of the others.
    std::size_t budget = kWindowsPerThread;
    for (std::uint64_t at = 0; at < t.stack.size && budget > 0; at += kStackChunk) {
      std::size_t n = t.stack.size - at > kStackChunk ? kStackChunk
                                                      : static_cast<std::size_t>(t.stack.size - at);
      // A piece that can't be read is left out of the scan, and the scan goes on with the next.
      if (peek(job, t.stack.start + at, job.scratch, n))
        add_referenced_windows(job, t, job.scratch, n, budget);
    }
  }
  if ((job.type & kMiniDumpWithDataSegs) != 0) add_data_segments(job);
  finish_ranges(job);
  std::uint64_t listed = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < job.range_count; ++i) {
    // A range that doesn't fit is passed over, but later ones may still be kept: of 700, 400 and
    // 200 MiB the first and third stay under the 1 GiB limit. The kept ones move down in place and
    // stay in order.
    if (listed + job.ranges[i].size > kMaxListedMemory) continue;
    listed += job.ranges[i].size;
    job.ranges[kept++] = job.ranges[i];
  }
  job.range_count = kept;
  out_align(job.out, 16);
  // The ranges follow one another with no padding, because the memory list works out their
  // locations from this one offset and their sizes. Aligning them one by one would break that.
  std::uint32_t ranges_at = rva(job);
  for (std::size_t i = 0; i < job.range_count; ++i)
    out_append_memory(job, job.ranges[i].start, job.ranges[i].size);

  out_align(job.out, 4);
  std::uint32_t list_at = rva(job);
  std::uint32_t count = static_cast<std::uint32_t>(job.thread_count);
  out_append(job.out, &count, 4);
  for (std::size_t i = 0; i < job.thread_count; ++i) {
    const ThreadState& t = job.threads[i];
    mdmp::Thread entry;
    std::memset(&entry, 0, sizeof entry);
    entry.ThreadId = t.tid;
    entry.Stack.StartOfMemoryRange = t.stack.start;
    entry.Stack.Memory = {static_cast<std::uint32_t>(t.stack.size), t.stack.size ? t.stack_rva : 0};
    entry.ThreadContext = {sizeof(CONTEXT), t.context_rva};
    out_append(job.out, &entry, sizeof entry);
  }
  add_stream(streams, mdmp::kThreadListStream, list_at, 4 + sizeof(mdmp::Thread) * count);

  list_at = rva(job);
  std::uint32_t memory_count = static_cast<std::uint32_t>(job.range_count);
  // The stacks appear in the memory list too, so that readers find them by address; they share the
  // bytes already written for the thread list.
  for (std::size_t i = 0; i < job.thread_count; ++i)
    if (job.threads[i].stack.size != 0) ++memory_count;
  out_append(job.out, &memory_count, 4);
  for (std::size_t i = 0; i < job.thread_count; ++i) {
    const ThreadState& t = job.threads[i];
    if (t.stack.size == 0) continue;
    mdmp::MemoryDescriptor d{t.stack.start, {static_cast<std::uint32_t>(t.stack.size), t.stack_rva}};
    out_append(job.out, &d, sizeof d);
  }
  // Needs no overflow check of its own: the rva taken after the last range has already failed the
  // dump if these offsets passed 32 bits.
  std::uint64_t at = ranges_at;
  for (std::size_t i = 0; i < job.range_count; ++i) {
    const Range& r = job.ranges[i];
    mdmp::MemoryDescriptor d{r.start, {static_cast<std::uint32_t>(r.size),
                                       static_cast<std::uint32_t>(at)}};
    at += r.size;
    out_append(job.out, &d, sizeof d);
  }
  add_stream(streams, mdmp::kMemoryListStream, list_at,
             4 + sizeof(mdmp::MemoryDescriptor) * memory_count);
}

void write_modules(Job& job, Streams& streams) {
  // Names and CodeView records first; the list refers back to them. Their locations are kept
  // in the module's writable table, which is no longer needed.
  for (std::size_t i = 0; i < job.module_count; ++i) {
    ModuleInfo& m = job.modules[i];
    std::uint32_t name_at = append_string(job, job.maps_text + m.path_at, m.path_size);
    std::uint32_t cv_at = 0;
    // A module without a build id keeps a zeroed CvRecord. With a 20-byte id the record is 24
    // bytes, the signature included.
    if (m.build_id_size != 0) {
      out_align(job.out, 4);
      cv_at = rva(job);
      out_append(job.out, &mdmp::kCodeViewElf, 4);
      out_append(job.out, m.build_id, m.build_id_size);
    }
    m.writable[0][0] = name_at;
    m.writable[0][1] = cv_at;
  }
  out_align(job.out, 4);
  std::uint32_t list_at = rva(job);
  std::uint32_t count = static_cast<std::uint32_t>(job.module_count);
  out_append(job.out, &count, 4);
  for (std::size_t i = 0; i < job.module_count; ++i) {
    const ModuleInfo& m = job.modules[i];
    mdmp::Module entry;
    std::memset(&entry, 0, sizeof entry);
    entry.BaseOfImage = m.base;
    // Sizes that don't fit in 32 bits are held at the largest value instead of wrapping to a small
    // one.
    entry.SizeOfImage = static_cast<std::uint32_t>(m.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : m.size);
    entry.ModuleNameRva = static_cast<std::uint32_t>(m.writable[0][0]);
    if (m.build_id_size != 0)
      entry.CvRecord = {4 + m.build_id_size, static_cast<std::uint32_t>(m.writable[0][1])};
    out_append(job.out, &entry, sizeof entry);
  }
  add_stream(streams, mdmp::kModuleListStream, list_at, 4 + sizeof(mdmp::Module) * count);
}

void write_exception(Job& job, Streams& streams) {
  if (!job.has_exception) return;
  const ThreadState* t = exception_thread(job);
  std::uint32_t context_at;
  if (t != nullptr) {
    // Reuses the context written with the threads, so write_threads_and_memory has to run first.
    context_at = t->context_rva;
  } else {
    out_align(job.out, 16);
    context_at = rva(job);
    out_append(job.out, &job.exception_context, sizeof job.exception_context);
  }
  mdmp::ExceptionStream e;
  std::memset(&e, 0, sizeof e);
  e.ThreadId = job.exception_tid;
  e.ExceptionRecord.ExceptionCode = job.record.ExceptionCode;
  e.ExceptionRecord.ExceptionFlags = job.record.ExceptionFlags;
  e.ExceptionRecord.ExceptionAddress = reinterpret_cast<std::uint64_t>(job.record.ExceptionAddress);
  std::uint32_t n = job.record.NumberParameters;
  // The count comes from the record, so it is limited to the array's length before the copy.
  if (n > EXCEPTION_MAXIMUM_PARAMETERS) n = EXCEPTION_MAXIMUM_PARAMETERS;
  e.ExceptionRecord.NumberParameters = n;
  for (std::uint32_t i = 0; i < n; ++i)
    e.ExceptionRecord.ExceptionInformation[i] = job.record.ExceptionInformation[i];
  e.ThreadContext = {sizeof(CONTEXT), context_at};
  out_align(job.out, 4);
  std::uint32_t at = rva(job);
  out_append(job.out, &e, sizeof e);
  add_stream(streams, mdmp::kExceptionStream, at, sizeof e);
}

void write_blob(Job& job, Streams& streams, std::uint32_t type, const char* data, std::size_t n) {
  out_align(job.out, 4);
  std::uint32_t at = rva(job);
  out_append(job.out, data, n);
  add_stream(streams, type, at, n);
}

void append_number(char* buffer, std::size_t& used, std::size_t capacity, std::uint64_t value) {
  // The largest 64-bit value has 20 digits. They come out lowest first and are copied back in
  // reverse; the do loop makes zero print as "0".
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0 && used < capacity) buffer[used++] = digits[--n];
}

void write_comment(Job& job, Streams& streams) {
  char text[512];
  std::size_t used = 0;
  auto add = [&](const char* s) { append_text(text, used, sizeof text, s, text_length(s, 400)); };
  if (!job.may_trace)
    add("Tessel minidump: no helper process could be started, so only the calling thread is "
        "dumped (thread count 1).\n");
  else if (job.trace_refused)
    add("Tessel minidump: ptrace was refused (the system's ptrace policy, the process's dumpable "
        "flag or a seccomp filter), so only the calling thread is dumped (thread count 1).\n");
  if (job.threads_unread != 0) {
    add("Tessel minidump: ");
    append_number(text, used, sizeof text, job.threads_unread);
    add(" thread(s) could not be read (ended, did not stop in time, or past the limit of 4096) "
        "and are left out.\n");
  }
  if (job.sparse_left_out != 0) {
    add("Tessel minidump: ");
    append_number(text, used, sizeof text, job.sparse_left_out);
    add(" huge, sparsely used mapping(s) are left out of the full memory.\n");
  }
  // With nothing to report, no comment stream is written.
  if (used == 0) return;
  // The text must end in a zero, which takes the last character's place if the buffer is full: 100
  // characters make a stream of 101 bytes, 512 make one of 512.
  text[used < sizeof text ? used : sizeof text - 1] = 0;
  write_blob(job, streams, mdmp::kCommentStreamA, text, used + 1 > sizeof text ? sizeof text : used + 1);
}

void write_full_memory(Job& job, Streams& streams) {
  if ((job.type & kMiniDumpWithFullMemory) == 0) return;
  out_align(job.out, 16);
  std::uint32_t at = rva(job);
  std::uint64_t count = job.full_count;
  // The data begins after the two 8-byte fields and the descriptors: at position 0x1000 with three
  // descriptors of 16 bytes it starts at 0x1040.
  std::uint64_t base = job.out.position + 16 + count * sizeof(mdmp::MemoryDescriptor64);
  out_append(job.out, &count, 8);
  out_append(job.out, &base, 8);
  for (std::size_t i = 0; i < job.full_count; ++i) {
    mdmp::MemoryDescriptor64 d{job.full[i].start, job.full[i].size};
    out_append(job.out, &d, sizeof d);
  }
  // The stream size covers the table alone. Readers find the memory from base by adding up sizes,
  // so the blocks below must follow in the same order without gaps.
  add_stream(streams, mdmp::kMemory64ListStream, at, 16 + count * sizeof(mdmp::MemoryDescriptor64));
  for (std::size_t i = 0; i < job.full_count; ++i)
    out_append_memory(job, job.full[i].start, job.full[i].size);
}

}  // namespace

bool write_dump_file(Job& job) {
  Output& out = job.out;
  out.position = kDataStart;
  Streams streams;

  write_system_info(job, streams);
  write_threads_and_memory(job, streams);
  write_modules(job, streams);
  write_exception(job, streams);

  mdmp::MiscInfo misc;
  std::memset(&misc, 0, sizeof misc);
  misc.SizeOfInfo = sizeof misc;
  misc.Flags1 = mdmp::kMiscProcessId;
  misc.ProcessId = static_cast<std::uint32_t>(job.pid);
  write_blob(job, streams, mdmp::kMiscInfoStream, reinterpret_cast<const char*>(&misc), sizeof misc);
  write_blob(job, streams, mdmp::kLinuxProcStatus, job.status_text, job.status_size);
  write_blob(job, streams, mdmp::kLinuxMaps, job.maps_text, job.maps_size);
  // Fills the list that write_full_memory walks. It comes before the comment, which must itself
  // precede the full memory to get a 32-bit location.
  if ((job.type & kMiniDumpWithFullMemory) != 0) collect_full_memory(job);
  write_comment(job, streams);
  write_full_memory(job, streams);  // last: its data may reach past the 32-bit locations
  // Finishes the sequential output before the header is written at offset 0.
  out_flush(out);

  timespec now{0, 0};
  raw_syscall(SYS_clock_gettime, CLOCK_REALTIME, reinterpret_cast<long>(&now));
  mdmp::Header header;
  std::memset(&header, 0, sizeof header);
  header.Signature = mdmp::kSignature;
  header.Version = mdmp::kVersion;
  header.NumberOfStreams = streams.count;
  header.StreamDirectoryRva = sizeof header;
  header.TimeDateStamp = static_cast<std::uint32_t>(now.tv_sec);
  header.Flags = job.type;
  // The end is put back after the header is written, so that position still gives the length of
  // the dump.
  std::uint64_t end = out.position;
  // The whole reserved area is written, with unused directory entries as zeros.
  char head[kDataStart];
  std::memset(head, 0, sizeof head);
  std::memcpy(head, &header, sizeof header);
  std::memcpy(head + sizeof header, streams.entries, streams.count * sizeof(mdmp::Directory));
  out_write_at(out, 0, head, sizeof head);
  out.position = end;
  return !out.failed;
}

}  // namespace tessel::platform::minidump
