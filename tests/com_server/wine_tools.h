// Windows programs run from a test under Wine (regsvr32, reg, cscript and our own clients),
// and paths beside the test program.
#pragma once

#include <string>

namespace tessel_test {

struct ProgramRun {
  unsigned long exit_code = 0xFFFFFFFFul;
  std::string output;  // standard output and error together, as the program wrote them
};

// Runs `command_line` (a Windows command line), waits up to two minutes, and collects what it
// printed. exit_code stays 0xFFFFFFFF when the program could not be started or timed out.
ProgramRun run_program(const std::wstring& command_line);

// The folder of the running test program, with a trailing '\'. Tessel.dll and the helper
// programs are built into it.
std::wstring program_folder();

// "C:\windows\system32\<name>"
std::wstring system_program(const std::wstring& name);

// Lines with blanks squeezed to one and trimmed, for matching reg's listings.
std::string squeeze(const std::string& text);

}  // namespace tessel_test
