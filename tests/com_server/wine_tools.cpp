// Process runs with a pipe for their output. Windows only: the registration checks judge the
// real Windows build with Wine's own programs.
#if defined(_WIN32)
#include "wine_tools.h"

#include <windows.h>

#include <thread>

namespace tessel_test {

// Runs a child process with both output streams on one pipe, which a second thread drains while
// the caller waits for the exit. The other functions are independent helpers that build paths and
// normalise captured text for comparison.
ProgramRun run_program(const std::wstring& command_line) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to its command line buffer, so it gets a modifiable copy.
  std::wstring line = command_line;
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &startup, &process);
  // ReadFile sees the end of the pipe only once every write handle is closed; keeping this one
  // would block the join below forever.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    run.output = "could not start: error " + std::to_string(GetLastError());
    return run;
  }
  // Reading during the wait keeps a full pipe from stalling the child until the timeout.
  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
      run.output.append(buffer, n);
  });
  DWORD waited = WaitForSingleObject(process.hProcess, 120000);
  if (waited == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exit_code = code;
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  // The thread uses run and read_end by reference, so it must end before either goes away.
  reader.join();
  CloseHandle(read_end);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

std::wstring program_folder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring system_program(const std::wstring& name) {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, n) + L"\\" + name;
}

std::string squeeze(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (c == '\n') {
      blank = false;
      out += '\n';
      continue;
    }
    // A blank is written only between visible characters of one line: " a \t b \r\n" becomes "a
    // b\n".
    if (blank && !out.empty() && out.back() != '\n') out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace tessel_test
#endif
