// Starting a program and waiting for it, for the command-line program's crash demonstration
// (a child process that really crashes).
#pragma once

#include <string>
#include <vector>

namespace tessel::platform {

// The running program's own file; empty when the system does not say.
std::wstring executable_path();

// How a child process ended.
struct ProcessEnd {
  bool started = false;
  bool crashed = false;  // ended by a signal (POSIX) or an exception code (Windows)
  unsigned code = 0;     // exit status, signal number, or exception code
};

// Runs `program` with `args` (UTF-8), sharing this process's standard streams, and waits.
ProcessEnd run_process(const std::wstring& program, const std::vector<std::string>& args);

}  // namespace tessel::platform
