// posix_spawn and waitpid; the program's path from /proc/self/exe.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/native_path.h"
#include "platform/process.h"
#include "platform/text.h"

// Finds the running program's own path, and runs another program to its end, reporting whether it
// started, whether a signal ended it, and the exit code or signal number.
extern char** environ;

namespace tessel::platform {

std::wstring executable_path() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink writes no terminator, so the length has to come from n.
  return from_utf8(std::string(buffer, static_cast<std::size_t>(n)));
}

ProcessEnd run_process(const std::wstring& program, const std::vector<std::string>& args) {
  ProcessEnd end;
  std::string path = native_path(program);
  std::vector<std::string> all;
  all.push_back(path);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of all, which must not grow or change until posix_spawn
  // has returned.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return end;
  end.started = true;
  int status = 0;
  // A signal handled in this process can interrupt the wait; the child is still running then, so
  // the wait is repeated.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return end;
  }
  if (WIFSIGNALED(status)) {
    end.crashed = true;
    end.code = static_cast<unsigned>(WTERMSIG(status));
  } else {
    end.code = static_cast<unsigned>(WEXITSTATUS(status));
  }
  return end;
}

}  // namespace tessel::platform
