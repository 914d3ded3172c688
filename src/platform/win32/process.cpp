// CreateProcessW and the exit code; NTSTATUS-like codes (0xC...) are exceptions.
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {

// One argument quoted as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      // Held back, since their number in the output depends on whether a quote follows.
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: a pair for the backslash and one to
    // escape the quote.
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Trailing backslashes are doubled so that the last one cannot escape the closing quote.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring executable_path() {
  wchar_t buffer[32768];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  if (n == 0 || n >= 32768) return {};
  return std::wstring(buffer, n);
}

ProcessEnd run_process(const std::wstring& program, const std::vector<std::string>& args) {
  ProcessEnd end;
  std::wstring line;
  append_quoted(line, program);
  for (const std::string& a : args) {
    line += L' ';
    append_quoted(line, from_utf8(a));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may modify the command line, so it gets a writable buffer. TRUE lets the child
  // inherit inheritable handles.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &info))
    return end;
  end.started = true;
  // The exit code is final only once the process has ended; there is no time limit.
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  end.code = code;
  // 0xC0000005 masks to 0xC0000000 and counts as a crash; an exit code of 1 masks to 0 and does
  // not.
  end.crashed = (code & 0xF0000000u) == 0xC0000000u;
  return end;
}

}  // namespace tessel::platform
