// Thread capture: the helper lists /proc/PID/task, stops each thread with PTRACE_SEIZE and
// PTRACE_INTERRUPT, reads its registers and lets it go after the dump is written.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/posix/minidump_job.h"

namespace tessel::platform::minidump {
namespace {

constexpr long kSeize = 0x4206;
constexpr long kInterrupt = 0x4207;
// How long a thread may take to stop (in 1 ms steps) before it is left out.
constexpr int kStopWaitSteps = 2000;

void context_from_registers(const user_regs_struct& r, const user_fpregs_struct& f, CONTEXT& c) {
  std::memset(&c, 0, sizeof c);
  c.ContextFlags = CONTEXT_FULL | CONTEXT_SEGMENTS;
  c.Rax = r.rax;
  c.Rcx = r.rcx;
  c.Rdx = r.rdx;
  c.Rbx = r.rbx;
  c.Rsp = r.rsp;
  c.Rbp = r.rbp;
  c.Rsi = r.rsi;
  c.Rdi = r.rdi;
  c.R8 = r.r8;
  c.R9 = r.r9;
  c.R10 = r.r10;
  c.R11 = r.r11;
  c.R12 = r.r12;
  c.R13 = r.r13;
  c.R14 = r.r14;
  c.R15 = r.r15;
  c.Rip = r.rip;
  c.EFlags = static_cast<DWORD>(r.eflags);
  c.SegCs = static_cast<WORD>(r.cs);
  c.SegDs = static_cast<WORD>(r.ds);
  c.SegEs = static_cast<WORD>(r.es);
  c.SegFs = static_cast<WORD>(r.fs);
  c.SegGs = static_cast<WORD>(r.gs);
  c.SegSs = static_cast<WORD>(r.ss);
  static_assert(sizeof f == sizeof c.FltSave);
  std::memcpy(&c.FltSave, &f, sizeof c.FltSave);
  c.MxCsr = c.FltSave.MxCsr;
}

ThreadState* find_thread(Job& job, std::uint32_t tid) {
  for (std::size_t i = 0; i < job.thread_count; ++i)
    if (job.threads[i].tid == tid) return &job.threads[i];
  return nullptr;
}

// Adds the threads of /proc/PID/task not yet known; returns how many were new.
std::size_t list_threads(Job& job) {
  char path[48];
  proc_path(path, job.pid, "task");
  long fd = raw_syscall(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t added = 0;
  for (;;) {
    long got = raw_syscall(SYS_getdents64, fd, reinterpret_cast<long>(job.scratch),
                           static_cast<long>(job.scratch_capacity));
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      std::uint16_t length;
      std::memcpy(&length, job.scratch + at + 16, sizeof length);
      if (length == 0) break;
      const char* name = job.scratch + at + 19;
      std::uint64_t tid = 0;
      bool numeric = *name != 0;
      for (const char* p = name; *p != 0; ++p) {
        if (*p < '0' || *p > '9' || tid > 0xFFFFFFFFu / 10) {
          numeric = false;
          break;
        }
        tid = tid * 10 + static_cast<std::uint64_t>(*p - '0');
      }
      at += length;
      if (!numeric || tid == 0 || find_thread(job, static_cast<std::uint32_t>(tid)) != nullptr)
        continue;
      if (job.thread_count == job.thread_capacity) {
        ++job.threads_unread;
        continue;
      }
      ThreadState* t = new (&job.threads[job.thread_count++]) ThreadState{};
      t->tid = static_cast<std::uint32_t>(tid);
      ++added;
    }
  }
  raw_syscall(SYS_close, fd);
  return added;
}

void pause_a_millisecond() {
  timespec step{0, 1000000};
  raw_syscall(SYS_nanosleep, reinterpret_cast<long>(&step), 0);
}

// Stops one thread and reads its registers; false when ptrace refuses to attach to it.
bool stop_and_read(ThreadState& t) {
  long r = raw_syscall(SYS_ptrace, kSeize, t.tid, 0, 0);
  if (r != 0) return !(r == -EPERM || r == -EACCES || r == -ENOSYS);
  t.attached = true;
  if (raw_syscall(SYS_ptrace, kInterrupt, t.tid, 0, 0) != 0) return true;
  for (int step = 0; step < kStopWaitSteps; ++step) {
    int status = 0;
    long w = raw_syscall(SYS_wait4, t.tid, reinterpret_cast<long>(&status), __WALL | WNOHANG, 0);
    if (w == -EINTR) continue;
    if (w < 0) return true;
    if (w == 0) {
      pause_a_millisecond();
      continue;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      t.attached = false;
      return true;
    }
    if (!WIFSTOPPED(status)) continue;
    t.stopped = true;
    int signal = WSTOPSIG(status);
    bool trap = (status >> 16) != 0 || signal == SIGTRAP;
    if (!trap) t.resume_signal = signal;  // it was stopped delivering this one
    break;
  }
  if (!t.stopped) return true;
  user_regs_struct regs;
  user_fpregs_struct fpregs;
  std::memset(&fpregs, 0, sizeof fpregs);
  if (raw_syscall(SYS_ptrace, PTRACE_GETREGS, t.tid, 0, reinterpret_cast<long>(&regs)) != 0)
    return true;
  raw_syscall(SYS_ptrace, PTRACE_GETFPREGS, t.tid, 0, reinterpret_cast<long>(&fpregs));
  context_from_registers(regs, fpregs, t.context);
  t.has_context = true;
  return true;
}

}  // namespace

void capture_threads(Job& job) {
  std::size_t attached = 0, refused = 0;
  // Rounds until no new thread appears: a thread may start another while we stop them.
  for (int round = 0; round < 8; ++round) {
    std::size_t first_new = job.thread_count;
    if (list_threads(job) == 0 && round > 0) break;
    for (std::size_t i = first_new; i < job.thread_count; ++i) {
      ThreadState& t = job.threads[i];
      bool exception_thread = job.has_exception && t.tid == job.exception_tid;
      if (t.tid != job.caller_tid && job.may_trace) {
        if (!stop_and_read(t)) ++refused;
        if (t.attached) ++attached;
      }
      if (exception_thread) {
        t.context = job.exception_context;
        t.has_context = true;
      } else if (t.tid == job.caller_tid) {
        t.context = job.caller_context;
        t.has_context = true;
      }
    }
    if (!job.may_trace || (attached == 0 && refused > 0)) break;
  }
  // Refused for every thread: the kernel's policy, not one thread's state.
  if (attached == 0 && refused > 0) job.trace_refused = true;
  // The exception thread, or the caller, even when /proc could not be listed.
  std::uint32_t own = job.has_exception ? job.exception_tid : job.caller_tid;
  if (find_thread(job, own) == nullptr && job.thread_count < job.thread_capacity) {
    ThreadState* t = new (&job.threads[job.thread_count++]) ThreadState{};
    t->tid = own;
    t->context = job.has_exception ? job.exception_context : job.caller_context;
    t->has_context = true;
  }
  // Without ptrace only the thread the dump is about can be described.
  bool alone = !job.may_trace || job.trace_refused;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < job.thread_count; ++i) {
    ThreadState& t = job.threads[i];
    bool keep = t.has_context && (!alone || t.tid == own);
    if (!keep) {
      if (t.attached) {
        // Never lose a thread we stopped: let it go at once.
        raw_syscall(SYS_ptrace, PTRACE_DETACH, t.tid, 0, t.resume_signal);
        t.attached = false;
      }
      if (!alone) ++job.threads_unread;
      continue;
    }
    if (kept != i) job.threads[kept] = t;
    ++kept;
  }
  job.thread_count = kept;
}

void release_threads(Job& job) {
  for (std::size_t i = 0; i < job.thread_count; ++i) {
    ThreadState& t = job.threads[i];
    if (t.attached) raw_syscall(SYS_ptrace, PTRACE_DETACH, t.tid, 0, t.resume_signal);
    t.attached = false;
  }
}

}  // namespace tessel::platform::minidump
