// tessel: the command-line face of the library.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "command.h"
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
