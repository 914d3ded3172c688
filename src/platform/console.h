// The process's command line and standard streams, for the command-line program.
#pragma once

#include <string>
#include <vector>

namespace tessel::platform {

// The arguments as UTF-8 (on Windows from the wide command line, not the ANSI argv).
std::vector<std::string> command_line_utf8(int argc, char** argv);

// Whether standard error is a terminal (for progress output).
bool stderr_is_terminal();

// Standard input and output as handles of handle.h (not to be closed), for raw byte streams.
void* standard_input_handle();
void* standard_output_handle();

// Puts standard output and error into a mode where UTF-8 bytes pass through unchanged.
void set_binary_stdio();

}  // namespace tessel::platform
