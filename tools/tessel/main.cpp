// tessel: the command-line face of the library.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "command.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/full_path.h"
#include "platform/module.h"
#include "platform/text.h"
#include "options.h"
#include "text_io.h"

namespace tessel::cli {

std::vector<Command>& command_table() {
  static std::vector<Command> table;
  return table;
}

bool register_command(const Command& command) {
  command_table().push_back(command);
  return true;
}

const std::vector<Command>& commands() {
  std::vector<Command>& table = command_table();
  std::sort(table.begin(), table.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  return table;
}

int usage_error(const char* name, const std::string& message) {
  std::fprintf(stderr, "tessel %s: %s\n", name, message.c_str());
  for (const Command& c : commands())
    if (std::strcmp(c.name, name) == 0) std::fprintf(stderr, "usage: %s\n", c.usage);
  return 2;
}

namespace {

// The library looks for setup.ini in the folder of its own binary. This program carries the
// library inside it, so it points the library at the folder where the shared library lies
// (TESSEL_LIBRARY_FROM_PROGRAM, relative to the program's folder), unless TESSEL_ROOT says.
void use_library_folder_for_settings() {
  const auto given = platform::environment_variable(L"TESSEL_ROOT");
  if (given.has_value() && !given->empty()) return;
  const std::wstring relative = platform::from_utf8(TESSEL_LIBRARY_FROM_PROGRAM);
  if (relative == L".") return;
  const std::wstring program_folder = platform::installation_root();
  std::wstring folder;
  if (program_folder.empty() ||
      !platform::resolve_full_path(program_folder + platform::path_separator(), relative, folder))
    return;
  platform::set_environment_variable(L"TESSEL_ROOT", folder);
}

void print_help(std::FILE* out) {
  std::fprintf(out,
               "usage: tessel COMMAND [ARGS...]\n"
               "       tessel --help | --version\n\n"
               "Tessel support library, version %s.\n\ncommands:\n",
               TESSEL_VERSION_STRING);
  for (const Command& c : commands()) std::fprintf(out, "  %s\n", c.synopsis);
  std::fprintf(out, "\n'tessel COMMAND --help' shows a command's usage.\n");
}

}  // namespace
}  // namespace tessel::cli

int main(int argc, char** argv) {
  using namespace tessel::cli;
  std::setlocale(LC_ALL, "");
  use_library_folder_for_settings();
  Args all = utf8_arguments(argc, argv);
  if (all.size() < 2) {
    print_help(stderr);
    return 2;
  }
  const std::string& name = all[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_help(stdout);
    return 0;
  }
  if (name == "--version") {
    std::printf("tessel %s\n", TESSEL_VERSION_STRING);
    return 0;
  }
  for (const Command& c : commands()) {
    if (name == c.name) {
      Args rest(all.begin() + 2, all.end());
      if (wants_help(rest)) {
        std::printf("usage: %s\n", c.usage);
        return 0;
      }
      int status = c.run(rest);
      // What was printed must have arrived: a full disk or a closed pipe is a failure.
      if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == 0) {
        std::fprintf(stderr, "tessel %s: cannot write to standard output: %s\n", c.name,
                     std::strerror(errno));
        status = 1;
      }
      return status;
    }
  }
  std::fprintf(stderr, "tessel: unknown command '%s'\n\n", name.c_str());
  print_help(stderr);
  return 2;
}
