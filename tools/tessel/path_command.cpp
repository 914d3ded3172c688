// tessel path: the 8-bit path operations of CQvPathInfo on the command line.
#include <tessel/path_info.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "command.h"
#include "options.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

constexpr const char* kPathUsage =
    "tessel path OPERATION PATH [ARG]\n"
    "  drive PATH        the drive letter before the first colon\n"
    "  dir PATH          the directory, up to and including the last backslash\n"
    "  name PATH         the file name after the directory\n"
    "  title PATH        the file name without its extension\n"
    "  ext PATH          the extension, without the dot\n"
    "  folder PATH       the name of the last folder of the directory\n"
    "  as PATH EXT       the path with its extension replaced by EXT\n"
    "  abs PATH BASE     PATH made absolute against the directory of the file BASE\n"
    "  rel PATH BASE     PATH made relative to the directory of the file BASE\n"
    "Only backslashes separate; the file system is never asked. Prints the result, which may\n"
    "be an empty line.";

// One row of the table below. The lambdas capture nothing, which is what lets them convert to the
// plain function pointer in run; rows with one operand ignore b.
struct Operation {
  const char* name;
  int operands;  // after the operation's name
  const char* (*run)(CQvPathInfo& p, const char* a, const char* b);
};

// run_path searches this table by exact name, so a new operation needs a row here and a line in
// kPathUsage.
const Operation kOperations[] = {
    {"drive", 1, [](CQvPathInfo& p, const char* a, const char*) { return p.getDrive(a); }},
    {"dir", 1, [](CQvPathInfo& p, const char* a, const char*) { return p.getDirectory(a); }},
    {"name", 1, [](CQvPathInfo& p, const char* a, const char*) { return p.getName(a); }},
    {"title", 1, [](CQvPathInfo& p, const char* a, const char*) { return p.getTitle(a); }},
    {"ext", 1, [](CQvPathInfo& p, const char* a, const char*) { return p.getExtention(a); }},
    {"folder", 1, [](CQvPathInfo& p, const char* a, const char*) { return p.getFolder(a); }},
    {"as", 2, [](CQvPathInfo& p, const char* a, const char* b) { return p.getPathAs(a, b); }},
    {"abs", 2, [](CQvPathInfo& p, const char* a, const char* b) { return p.getAbsPath(a, b); }},
    {"rel", 2, [](CQvPathInfo& p, const char* a, const char* b) { return p.getRelPath(a, b); }},
};

// The operations work on text in the ANSI code page; arguments and output are UTF-8.
std::string ansi(const std::string& utf8) { return platform::to_ansi(platform::from_utf8(utf8)); }

int run_path(const Args& given) {
  Parsed parsed;
  std::string error;
  // With no options declared, an argument that begins with a dash is refused unless it is "-" or a
  // negative number. A path such as "-x\a.txt" therefore has to follow "--".
  if (!parse_options(given, {}, parsed, error)) return usage_error("path", error);
  const Args& args = parsed.arguments;
  if (args.empty()) return usage_error("path", "missing operation");
  for (const Operation& op : kOperations) {
    if (args[0] != op.name) continue;
    // The extra one is the operation's name itself: "as" has 2 operands, so args must hold exactly
    // 3 entries.
    if (args.size() != static_cast<std::size_t>(op.operands) + 1)
      return usage_error("path", std::string("'") + op.name + "' takes " +
                                     (op.operands == 1 ? "one path" : "two arguments"));
    // Both texts are kept in named strings because op.run receives bare pointers into them, which
    // must stay valid through the call.
    std::string a = ansi(args[1]);
    // For a single operand b is an empty string, so run still receives a valid pointer and not
    // null.
    std::string b = op.operands == 2 ? ansi(args[2]) : std::string();
    CQvPathInfo p;
    // The pointer that run returns is tied to p and lasts only until the next call on it, so it is
    // converted into an owned string at once.
    std::string result = platform::to_utf8(platform::from_ansi(op.run(p, a.c_str(), b.c_str())));
    std::printf("%s\n", result.c_str());
    return 0;
  }
  return usage_error("path", "unknown operation '" + args[0] + "'");
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("path", "path OP PATH [ARG]       take an 8-bit path apart or convert it",
               tessel::cli::run_path, tessel::cli::kPathUsage);
