// The Linux MDMP writer, judged by LLDB and the Breakpad processor: dumps of child processes
// that crash (null pointer, stack overflow), that ask for a dump without an exception, and that
// may not use ptrace. (Linux only: signals, ptrace and fork are what is tested here; the Windows
// build's dbghelp dumps have their own suite file.)
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <tessel/signal_exception.h>

#include "platform/handle.h"
#include "platform/minidump.h"
#include "platform/posix/minidump_format.h"
#include "support/peer.h"

namespace fs = std::filesystem;
namespace platform = tessel::platform;

// Functions the backtraces must name: outside any anonymous namespace and never inlined.
namespace minidump_test {

std::atomic<int> g_started{0};
std::atomic<bool> g_stop{false};
volatile std::uint64_t g_sink = 0;
void* g_file = nullptr;
std::uint32_t g_type = 0x60;
TesselSignalException g_exception;

__attribute__((noinline)) void busy_worker_spin() {
  g_started.fetch_add(1);
  std::uint64_t x = 1;
  while (!g_stop.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
  g_sink = x;
}

int* volatile g_null = nullptr;

// The store is the point: the undefined-behaviour sanitizer must let it through to the signal.
__attribute__((noinline, no_sanitize("undefined"))) void crash_with_null_write() {
  *g_null = 1;
}

volatile bool g_keep_going = true;

__attribute__((noinline)) int recurse_without_end(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (!g_keep_going) return pad[0];
  return recurse_without_end(depth + 1) + pad[0];
}

__attribute__((noinline)) bool request_dump_from_helper_thread() {
  bool ok = false;
  std::thread writer([&] { ok = platform::write_minidump(g_file, g_type, nullptr, 0); });
  writer.join();
  return ok;
}

void on_crash(int signal, siginfo_t* info, void* context) {
  EXCEPTION_POINTERS* pointers =
      TesselExceptionPointersFromSignal(signal, info, context, &g_exception);
  bool ok = platform::write_minidump(g_file, g_type, pointers, platform::current_thread_id());
  _exit(ok ? 42 : 43);
}

}  // namespace minidump_test

namespace {

using namespace minidump_test;

enum class Action { NullWrite, StackOverflow, Request };

struct Scenario {
  Action action = Action::NullWrite;
  std::uint32_t type = 0x60;
  int busy_threads = 8;
  bool refuse_ptrace = false;
  bool refuse_clone = false;  // no helper process can be started
  std::uint64_t file_limit = 1ull << 30;
};

// Makes every call of one system call by this process (and its helpers) fail with EPERM, as a
// locked-down system refuses ptrace, or a sandbox the starting of processes.
void refuse_syscall(long number) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    _exit(50);
}

void use_alternate_stack() {
  static thread_local char alternate[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
}

void* overflow_thread(void*) {
  use_alternate_stack();
  recurse_without_end(0);
  return nullptr;
}

// A dump that runs away fails with EFBIG instead of filling the disk.
void limit_file_size(std::uint64_t bytes = 1ull << 30) {
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, SIG_IGN);
}

[[noreturn]] void run_child(const Scenario& s, const fs::path& dump) {
  limit_file_size(s.file_limit);
  g_file = platform::create_private_file_for_writing(dump.wstring());
  if (!platform::is_usable_handle(g_file)) _exit(51);
  g_type = s.type;
  if (s.refuse_ptrace) refuse_syscall(SYS_ptrace);
  std::vector<std::thread> workers;
  for (int i = 0; i < s.busy_threads; ++i) workers.emplace_back(busy_worker_spin);
  while (g_started.load() < s.busy_threads) std::this_thread::yield();
  if (s.refuse_clone) refuse_syscall(SYS_clone);

  if (s.action == Action::Request) _exit(request_dump_from_helper_thread() ? 42 : 43);

  use_alternate_stack();
  struct sigaction action{};
  action.sa_sigaction = on_crash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  if (s.action == Action::NullWrite) crash_with_null_write();
  // The overflow happens on a thread with a small stack, as a worker's would: a few hundred
  // frames, which the debugger can still walk.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t overflowing;
  pthread_create(&overflowing, &attributes, overflow_thread, nullptr);
  pthread_join(overflowing, nullptr);
  _exit(52);
}

// Runs the scenario in a child process; returns its exit code (42: the dump was written).
int run_scenario(const Scenario& s, const fs::path& dump) {
  pid_t child = fork();
  if (child == 0) run_child(s, dump);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string lldb(const fs::path& dump) {
  std::string command =
      "PYTHONPATH=/usr/lib/llvm-14/lib/python3.11/dist-packages lldb --batch -o " +
      tessel_test::shell_quote("target create --core " + fs::absolute(dump).string()) +
      " -o 'thread list' -o 'bt all' -o 'image list' </dev/null";
  tessel_test::PeerResult r = tessel_test::run_peer(command);
  EXPECT_EQ(0, r.exit_code) << "lldb could not load " << dump << "\n" << r.output;
  return r.output;
}

std::string stackwalk(const fs::path& dump) {
  fs::path tool = fs::path(TESSEL_SOURCE_DIR) /
                  "build/npm/node_modules/minidump/bin/linux-x64/minidump_stackwalk";
  EXPECT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup --test";
  tessel_test::PeerResult r =
      tessel_test::run_peer(tessel_test::shell_quote(tool.string()) + " -m " +
                            tessel_test::shell_quote(dump.string()) + " 2>/dev/null");
  EXPECT_EQ(0, r.exit_code) << r.output;
  return r.output;
}

int count_threads(const std::string& lldb_output) {
  // "thread list" prints one "  thread #N: tid = ..." line per thread (the selected one with *).
  std::regex line(R"(^\*?\s*thread #\d+: tid = )", std::regex::multiline);
  int count = 0;
  bool in_list = false;
  std::size_t start = 0;
  while (start < lldb_output.size()) {
    std::size_t end = lldb_output.find('\n', start);
    if (end == std::string::npos) end = lldb_output.size();
    std::string text = lldb_output.substr(start, end - start);
    if (text.find("(lldb) thread list") != std::string::npos) in_list = true;
    else if (text.find("(lldb) bt all") != std::string::npos) in_list = false;
    else if (in_list && std::regex_search(text, line)) ++count;
    start = end + 1;
  }
  return count;
}

std::string lower_hex(const std::string& text) {
  std::string out;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(c));
  return out;
}

// The GNU build-id of the test program, from its own notes as readelf prints them.
std::string own_build_id() {
  tessel_test::PeerResult r = tessel_test::run_peer("readelf -n /proc/" +
                                                    std::to_string(getpid()) + "/exe");
  std::smatch m;
  std::regex id("Build ID: ([0-9a-f]+)");
  return std::regex_search(r.output, m, id) ? m[1].str() : std::string();
}

struct DumpFile {
  std::string bytes;
  const platform::mdmp::Header* header() const {
    return reinterpret_cast<const platform::mdmp::Header*>(bytes.data());
  }
  // The stream of `type`, or null.
  const platform::mdmp::Directory* stream(std::uint32_t type) const {
    if (bytes.size() < sizeof(platform::mdmp::Header)) return nullptr;
    const auto* h = header();
    for (std::uint32_t i = 0; i < h->NumberOfStreams; ++i) {
      std::size_t at = h->StreamDirectoryRva + i * sizeof(platform::mdmp::Directory);
      if (at + sizeof(platform::mdmp::Directory) > bytes.size()) return nullptr;
      const auto* d = reinterpret_cast<const platform::mdmp::Directory*>(bytes.data() + at);
      if (d->StreamType == type) return d;
    }
    return nullptr;
  }
  std::string text(std::uint32_t type) const {
    const auto* d = stream(type);
    if (d == nullptr || std::size_t{d->Location.Rva} + d->Location.DataSize > bytes.size())
      return {};
    return bytes.substr(d->Location.Rva, d->Location.DataSize);
  }
  std::uint32_t thread_count() const {
    std::string list = text(platform::mdmp::kThreadListStream);
    std::uint32_t n = 0;
    if (list.size() >= 4) std::memcpy(&n, list.data(), 4);
    return n;
  }
};

DumpFile read_dump(const fs::path& path) { return DumpFile{tessel_test::read_bytes(path)}; }

TEST(LinuxMinidump, CrashOfABusyProcessLoadsInLldbWithEveryThreadAndItsSymbols) {
  fs::path dir = tessel_test::scratch_dir("crash");
  fs::path dump = dir / "crash.dmp";
  ASSERT_EQ(42, run_scenario(Scenario{}, dump));

  std::string out = lldb(dump);
  EXPECT_NE(std::string::npos, out.find("(x86_64) was loaded")) << out;
  EXPECT_EQ(9, count_threads(out)) << out;  // the crashing thread and its 8 workers
  EXPECT_NE(std::string::npos, out.find("stop reason = signal SIGSEGV")) << out;
  EXPECT_NE(std::string::npos, out.find("minidump_test::crash_with_null_write")) << out;
  EXPECT_NE(std::string::npos, out.find("minidump_test::busy_worker_spin")) << out;
  EXPECT_NE(std::string::npos, out.find("LinuxMinidump_CrashOfABusyProcess")) << out;
  std::string id = own_build_id();
  ASSERT_FALSE(id.empty());
  EXPECT_NE(std::string::npos, lower_hex(out).find(id)) << "build-id " << id << "\n" << out;

  std::string walk = stackwalk(dump);
  EXPECT_NE(std::string::npos, walk.find("OS|Linux")) << walk;
  EXPECT_NE(std::string::npos, walk.find("CPU|amd64")) << walk;
  EXPECT_NE(std::string::npos, walk.find("Crash|SIGSEGV")) << walk;

  struct stat st{};
  ASSERT_EQ(0, stat(dump.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  DumpFile file = read_dump(dump);
  EXPECT_EQ(nullptr, file.stream(0x47670007)) << "the environment must never be written";
  EXPECT_NE(nullptr, file.stream(platform::mdmp::kLinuxMaps));
  EXPECT_NE(std::string::npos, file.text(platform::mdmp::kLinuxProcStatus).find("Pid:"));
}

TEST(LinuxMinidump, StackOverflowIsDumpedFromTheAlternateStack) {
  fs::path dump = tessel_test::scratch_dir("overflow") / "overflow.dmp";
  ASSERT_EQ(42, run_scenario(Scenario{Action::StackOverflow, 0x60, 2, false}, dump));
  std::string out = lldb(dump);
  // The main thread, 2 workers and the thread that overflowed.
  EXPECT_EQ(4, count_threads(out)) << out;
  EXPECT_NE(std::string::npos, out.find("stop reason = signal SIGSEGV")) << out;
  EXPECT_NE(std::string::npos, out.find("minidump_test::recurse_without_end")) << out;
  std::string walk = stackwalk(dump);
  EXPECT_NE(std::string::npos, walk.find("Crash|SIGSEGV")) << walk;
}

TEST(LinuxMinidump, RefusedPtraceStillDumpsTheCrashingThreadAndSaysSo) {
  fs::path dump = tessel_test::scratch_dir("refused") / "refused.dmp";
  ASSERT_EQ(42, run_scenario(Scenario{Action::NullWrite, 0x60, 4, true}, dump));
  std::string out = lldb(dump);
  EXPECT_EQ(1, count_threads(out)) << out;
  EXPECT_NE(std::string::npos, out.find("stop reason = signal SIGSEGV")) << out;
  EXPECT_NE(std::string::npos, out.find("minidump_test::crash_with_null_write")) << out;
  DumpFile file = read_dump(dump);
  EXPECT_EQ(1u, file.thread_count());
  EXPECT_NE(std::string::npos, file.text(platform::mdmp::kCommentStreamA).find("ptrace was refused"))
      << file.text(platform::mdmp::kCommentStreamA);
}

// Without a helper the crashing thread writes the dump itself, on its alternate stack.
TEST(LinuxMinidump, WithoutAHelperTheCrashingThreadWritesItAlone) {
  fs::path dump = tessel_test::scratch_dir("nohelper") / "nohelper.dmp";
  Scenario s;
  s.busy_threads = 3;
  s.refuse_clone = true;
  ASSERT_EQ(42, run_scenario(s, dump));
  std::string out = lldb(dump);
  EXPECT_EQ(1, count_threads(out)) << out;
  EXPECT_NE(std::string::npos, out.find("stop reason = signal SIGSEGV")) << out;
  EXPECT_NE(std::string::npos, out.find("minidump_test::crash_with_null_write")) << out;
  EXPECT_NE(std::string::npos,
            read_dump(dump).text(platform::mdmp::kCommentStreamA).find("no helper process"));
}

// A file that cannot take the whole dump (here a size limit; a full disk alike) is a failure.
TEST(LinuxMinidump, ShortWriteIsAFailure) {
  fs::path dump = tessel_test::scratch_dir("short") / "short.dmp";
  Scenario s;
  s.busy_threads = 1;
  s.file_limit = 16 * 1024;
  EXPECT_EQ(43, run_scenario(s, dump));
}

TEST(LinuxMinidump, RequestedDumpHasNoExceptionAndShowsTheWaitingCaller) {
  fs::path dump = tessel_test::scratch_dir("request") / "request.dmp";
  ASSERT_EQ(42, run_scenario(Scenario{Action::Request, 0x60, 3, false}, dump));
  DumpFile file = read_dump(dump);
  EXPECT_EQ(nullptr, file.stream(platform::mdmp::kExceptionStream));
  EXPECT_EQ(nullptr, file.stream(platform::mdmp::kCommentStreamA));
  std::string out = lldb(dump);
  // The main thread waiting, its 3 workers and the thread that wrote the dump.
  EXPECT_EQ(5, count_threads(out)) << out;
  EXPECT_EQ(std::string::npos, out.find("stop reason = signal")) << out;
  EXPECT_NE(std::string::npos, out.find("minidump_test::request_dump_from_helper_thread")) << out;
  EXPECT_NE(std::string::npos, out.find("minidump_test::busy_worker_spin")) << out;
}

// Every level loads; each holds the memory its flags promise and no more.
TEST(LinuxMinidump, LevelsChooseTheMemory) {
  struct Case {
    const char* name;
    std::uint32_t type;
    bool full_memory;  // a Memory64List
  };
  const Case cases[] = {{"normal", 0x60, false}, {"data", 0x61, false}, {"full", 0x26, true}};
  std::uint64_t listed[3] = {};
  fs::path full_dump;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].name);
    fs::path dump = tessel_test::scratch_dir(cases[i].name) / "level.dmp";
    ASSERT_EQ(42, run_scenario(Scenario{Action::NullWrite, cases[i].type, 2, false}, dump));
    if (cases[i].full_memory) full_dump = dump;
    std::string out = lldb(dump);
    EXPECT_EQ(3, count_threads(out)) << out;
    EXPECT_NE(std::string::npos, out.find("minidump_test::crash_with_null_write")) << out;
    DumpFile file = read_dump(dump);
    EXPECT_EQ(cases[i].type, file.header()->Flags);
    EXPECT_EQ(cases[i].full_memory, file.stream(platform::mdmp::kMemory64ListStream) != nullptr);
    std::string list = file.text(platform::mdmp::kMemoryListStream);
    ASSERT_GE(list.size(), 4u);
    std::uint32_t n;
    std::memcpy(&n, list.data(), 4);
    ASSERT_EQ(4 + 16 * std::size_t{n}, list.size());
    std::uint64_t previous_end = 0;
    bool sorted = true;
    for (std::uint32_t k = 0; k < n; ++k) {
      platform::mdmp::MemoryDescriptor d;
      std::memcpy(&d, list.data() + 4 + 16 * k, sizeof d);
      listed[i] += d.Memory.DataSize;
      EXPECT_LE(std::size_t{d.Memory.Rva} + d.Memory.DataSize, file.bytes.size());
      if (k >= 3) {  // after the three stacks: sorted, never overlapping
        sorted = sorted && d.StartOfMemoryRange >= previous_end;
        previous_end = d.StartOfMemoryRange + d.Memory.DataSize;
      }
    }
    EXPECT_TRUE(sorted);
  }
  // Data adds the modules' writable segments to Normal's windows.
  EXPECT_GT(listed[1], listed[0]);
  std::string walk = stackwalk(full_dump);
  EXPECT_NE(std::string::npos, walk.find("CPU|amd64")) << walk;
}

// A full dump's Memory64List holds what the process had in memory: a marker made on its heap
// (built at run time, so that the program's own constant data cannot be what is found).
TEST(LinuxMinidump, FullDumpHoldsTheHeap) {
  fs::path dump = tessel_test::scratch_dir("heap") / "full.dmp";
  const std::string reversed = "c1f5-rekram-paeh-pmudinim-lesset";
  const std::string marker(reversed.rbegin(), reversed.rend());
  pid_t child = fork();
  if (child == 0) {
    limit_file_size();
    auto* kept = new std::string(marker + std::string(100000, 'x'));
    (void)kept;
    g_file = platform::create_private_file_for_writing(dump.wstring());
    g_type = 0x26;
    _exit(request_dump_from_helper_thread() ? 42 : 43);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(42, WEXITSTATUS(status));
  DumpFile file = read_dump(dump);
  EXPECT_NE(std::string::npos, file.bytes.find(marker + "xxxx"));
  EXPECT_NE(nullptr, file.stream(platform::mdmp::kMemory64ListStream));
}

TEST(LinuxMinidump, SignalContextBecomesAnX64Context) {
  ucontext_t uc{};
  _libc_fpstate fp{};
  fp.mxcsr = 0x1f80;
  uc.uc_mcontext.fpregs = &fp;
  uc.uc_mcontext.gregs[REG_RIP] = 0x401000;
  uc.uc_mcontext.gregs[REG_RSP] = 0x7ffd0000;
  uc.uc_mcontext.gregs[REG_RAX] = 1;
  uc.uc_mcontext.gregs[REG_R15] = 15;
  uc.uc_mcontext.gregs[REG_EFL] = 0x246;
  uc.uc_mcontext.gregs[REG_CSGSFS] = static_cast<greg_t>(0x002b000000000033ull);
  siginfo_t info{};
  info.si_code = SEGV_ACCERR;
  info.si_addr = reinterpret_cast<void*>(0x10);
  TesselSignalException storage;
  EXCEPTION_POINTERS* p = TesselExceptionPointersFromSignal(SIGSEGV, &info, &uc, &storage);
  ASSERT_EQ(&storage.pointers, p);
  EXPECT_EQ(&storage.record, p->ExceptionRecord);
  EXPECT_EQ(static_cast<DWORD>(SIGSEGV), p->ExceptionRecord->ExceptionCode);
  EXPECT_EQ(static_cast<DWORD>(SEGV_ACCERR), p->ExceptionRecord->ExceptionFlags);
  EXPECT_EQ(reinterpret_cast<void*>(0x10), p->ExceptionRecord->ExceptionAddress);
  EXPECT_EQ(0u, p->ExceptionRecord->NumberParameters);
  const CONTEXT& c = *p->ContextRecord;
  EXPECT_EQ(0x10000Fu, c.ContextFlags);
  EXPECT_EQ(0x401000u, c.Rip);
  EXPECT_EQ(0x7ffd0000u, c.Rsp);
  EXPECT_EQ(1u, c.Rax);
  EXPECT_EQ(15u, c.R15);
  EXPECT_EQ(0x246u, c.EFlags);
  EXPECT_EQ(0x33, c.SegCs);
  EXPECT_EQ(0x2b, c.SegSs);
  EXPECT_EQ(0x1f80u, c.MxCsr);
  EXPECT_EQ(0x1f80u, c.FltSave.MxCsr);
  EXPECT_EQ(nullptr, TesselExceptionPointersFromSignal(SIGSEGV, &info, nullptr, &storage));
  EXPECT_EQ(nullptr, TesselExceptionPointersFromSignal(SIGSEGV, &info, &uc, nullptr));
}

TEST(LinuxMinidump, UnwritableFileFailsCleanly) {
  // A read-only descriptor: every write fails, and so does the dump.
  fs::path path = tessel_test::scratch_dir("readonly") / "x.dmp";
  tessel_test::write_bytes(path, "");
  void* file = platform::open_file_for_reading(path.wstring());
  ASSERT_TRUE(platform::is_usable_handle(file));
  EXPECT_FALSE(platform::write_minidump(file, 0x60, nullptr, 0));
  platform::close_handle(file);
  EXPECT_FALSE(platform::write_minidump(platform::invalid_file_handle(), 0x60, nullptr, 0));
}

}  // namespace

#endif
