// Console and argument text for the tessel program: arguments arrive as UTF-8 on every target.
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

std::vector<std::string> utf8_arguments(int argc, char** argv);

// A command-line argument as a path: its bytes are the file's name, so that a POSIX file
// named in bytes that are not UTF-8 is found (they travel as escapes, see from_utf8_escaped).
std::wstring path_argument(const std::string& argument);
// A path as an argument again: the bytes path_argument took it from.
std::string argument_of(const std::wstring& path);
// A path or name for messages: UTF-8, with each byte of a file name that is not UTF-8 shown
// as \xNN, so the user sees which file is meant and the terminal gets no stray bytes.
//   L"caf\u00E9" => "caf\xC3\xA9" (é)     L"caf\xDCE9" => "caf\\xE9" (the text \xE9)
std::string shown_path(const std::wstring& path);

}  // namespace tessel::cli
