// tessel crash: a crash archive of a child process, made by the crash dump writer the way a
// host makes one; with --signal (or --overflow) the child really crashes and its own crash
// handler writes the archive.
#include <tessel/sys_err_dump.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "demo.h"
#include "platform/crash_handler.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

// Runs this same program again as a child, lets the child write a crash archive, and lists what
// appeared in the folder. parse serves both processes, and the --child option, which the usage
// text leaves out, sends run_crash to run_child instead of run_parent. The child either calls the
// dump writer directly or installs report_crash and then crashes; the handler takes its level and
// folder from globals that must be filled first. The parent finds the archive by comparing the
// folder's names before and after the run.
const char* const kUsage =
    "tessel crash [--folder F] [--level normal|full|data] [--signal | --overflow]\n"
    "  writes the crash archive of a child process into F (default: the diagnostics folder)\n"
    "  and prints its path and entries. The child reports on request; with --signal it\n"
    "  dereferences a null pointer, with --overflow it overflows its stack, and its crash\n"
    "  handler makes the report.";

// run_parent turns these values back into a command line for the child, so a new field the child
// needs must be passed on there and accepted by parse.
struct Options {
  std::wstring folder;
  CQvSysErrDump::EDumpLevel level = CQvSysErrDump::Normal;
  std::string crash = "none";  // none, signal, overflow
  bool child = false;
};

// Returns 0 or the status of usage_error. An option that lacks its value falls through to the last
// branch, so a final "--folder" is reported as an unexpected argument. When options repeat, the
// last one wins: --signal --overflow overflows the stack.
int parse(const Args& args, Options& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--folder" && i + 1 < args.size()) {
      o.folder = platform::from_utf8(args[++i]);
    } else if (a == "--level" && i + 1 < args.size()) {
      const std::string& l = args[++i];
      if (l == "normal") o.level = CQvSysErrDump::Normal;
      else if (l == "full") o.level = CQvSysErrDump::Full;
      else if (l == "data") o.level = CQvSysErrDump::Data;
      else return usage_error("crash", "unknown level '" + l + "'");
    } else if (a == "--signal") {
      o.crash = "signal";
    } else if (a == "--overflow") {
      o.crash = "overflow";
    } else if (a == "--child" && i + 1 < args.size()) {
      o.child = true;
      // Taken unchecked; run_child returns 1 for a kind it does not know.
      o.crash = args[++i];
    } else {
      return usage_error("crash", "unexpected argument '" + a + "'");
    }
  }
  if (o.folder.empty()) {
    wchar_t buffer[260] = {};
    CQvSysErrDump::GetDefDumpPath(260, buffer);
    o.folder = buffer;
  }
  // The writer takes the folder as a prefix of its names.
  wchar_t sep = platform::path_separator();
  // "/tmp/x" becomes "/tmp/x/". A forward slash is accepted beside the platform's own separator,
  // so no second one is added. run_parent also needs the ending when it joins the folder and a
  // file name.
  if (o.folder.back() != sep && o.folder.back() != L'/') o.folder += sep;
  return 0;
}

// The crash handler's state, set before the crash.
CQvSysErrDump::EDumpLevel g_level = CQvSysErrDump::Normal;
// A fixed array, so the handler finds the path ready and need not allocate in a process that has
// just crashed.
wchar_t g_folder[260];

// The handler receives only the exception pointers; the rest comes from the globals. No output
// buffer is given for the archive's path, since the parent looks for the file itself.
void report_crash(EXCEPTION_POINTERS* pointers) {
  CQvSysErrDump::DumpSysError(pointers, CQvSysErrDump::Unhandled, g_level, true, g_folder,
                              nullptr, nullptr);
}

// Kept out of line and named so that the dump's backtrace shows where the crash was.
// The sanitizers must let the fault happen: the crash handler is what is being shown.
[[gnu::noinline]] __attribute__((no_sanitize("null"))) void tessel_crash_null_dereference() {
  // The outer volatile stops the compiler from assuming the pointer is null, and the inner one
  // keeps the store from being dropped.
  volatile int* volatile target = nullptr;
  *target = 42;
}

// A bound that no stack reaches; it only keeps the recursion from being provably endless.
volatile int g_depth_limit = 1 << 30;

// Each call uses a 4096-byte block and touches both ends, so the stack is really consumed. Reading
// the block after the inner call keeps the recursion from being turned into a loop.
[[gnu::noinline]] int tessel_crash_stack_overflow(int depth) {
  if (depth > g_depth_limit) return 0;
  volatile char block[4096];
  block[0] = static_cast<char>(depth);
  block[sizeof block - 1] = block[0];
  return tessel_crash_stack_overflow(depth + 1) + block[sizeof block - 1];
}

int run_child(const Options& o) {
  // A report on request has no exception behind it, so the pointers are null and the child ends
  // normally with 0.
  if (o.crash == "none") {
    wchar_t out[260] = {};
    CQvSysErrDump::DumpSysError(nullptr, CQvSysErrDump::SEH, o.level, true, o.folder.c_str(),
                                nullptr, out);
    return 0;
  }
  g_level = o.level;
  // At most 259 characters are copied, which leaves room for the terminator that copy() does not
  // write.
  std::size_t n = o.folder.size() < 259 ? o.folder.size() : 259;
  o.folder.copy(g_folder, n);
  g_folder[n] = 0;
  if (!platform::install_crash_handler(report_crash)) {
    std::fprintf(stderr, "tessel crash: cannot install a crash handler\n");
    return 1;
  }
  if (o.crash == "signal") tessel_crash_null_dereference();
  if (o.crash == "overflow") return tessel_crash_stack_overflow(0);
  // Reached when the null store did not end the process or the kind is unknown; the parent then
  // sees an ordinary exit and reports it.
  return 1;
}

// A folder that cannot be listed, such as one not made yet, gives an empty set, so every archive
// found after the run counts as new. rfind at position 0 tests for a prefix.
std::set<std::wstring> archives_in(const std::wstring& folder) {
  std::set<std::wstring> names;
  std::vector<platform::FolderEntry> entries;
  if (platform::list_folder(folder, entries))
    for (const auto& e : entries)
      if (e.kind == platform::FolderEntry::Kind::File && e.name.rfind(L"QuilletCrashInfo", 0) == 0)
        names.insert(e.name);
  return names;
}

// Little-endian, so the bytes 50 4B 05 06 give 0x06054b50. The unsigned char casts stop a byte
// such as 0x80 from being sign-extended over the higher bits. The caller must make sure that four
// bytes exist at that offset.
std::uint32_t u32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint32_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// The entries of the archive's central directory: name and uncompressed size.
bool print_entries(const std::wstring& path) {
  std::string bytes;
  if (!platform::read_file(path, bytes) || bytes.size() < 22) return false;
  // The end record is 22 bytes plus a comment of up to 65535, so the search starts at the last
  // place it can begin and walks back. In a 100-byte archive without a comment it is found at
  // once, at offset 78.
  std::size_t eocd = bytes.size() - 22;
  while (u32(bytes, eocd) != 0x06054b50) {
    if (eocd == 0 || bytes.size() - eocd > 22 + 65535) return false;
    --eocd;
  }
  std::size_t count = u16(bytes, eocd + 10);
  std::size_t at = u32(bytes, eocd + 16);
  for (std::size_t i = 0; i < count; ++i) {
    // The 46 fixed bytes are checked before any field is read, which keeps the reads below inside
    // the buffer.
    if (at + 46 > bytes.size() || u32(bytes, at) != 0x02014b50) return false;
    std::size_t name_len = u16(bytes, at + 28);
    std::size_t extra = u16(bytes, at + 30) + u16(bytes, at + 32);
    if (at + 46 + name_len > bytes.size()) return false;
    std::printf("  %10u  %s\n", u32(bytes, at + 24), bytes.substr(at + 46, name_len).c_str());
    // The extra field and comment are skipped without being printed. A header with an 8-byte name
    // and neither of them advances by 54; a step past the end is caught by the next round's check.
    // Entries already printed stay printed when a later one fails.
    at += 46 + name_len + extra;
  }
  return true;
}

int run_parent(const Options& o) {
  const char* level = o.level == CQvSysErrDump::Full ? "full"
                      : o.level == CQvSysErrDump::Data ? "data" : "normal";
  // Taken before the child starts, so that older archives are not listed as its work.
  std::set<std::wstring> before = archives_in(o.folder);
  std::wstring self = platform::executable_path();
  platform::ProcessEnd end = platform::run_process(
      self, {"crash", "--child", o.crash, "--folder", platform::to_utf8(o.folder), "--level",
             level});
  if (!end.started) {
    std::fprintf(stderr, "tessel crash: cannot start the child process\n");
    return 1;
  }
  // For a requested crash, dying is the success and a normal exit is the failure, even with status
  // 0.
  if (o.crash != "none") {
    if (!end.crashed) {
      std::fprintf(stderr, "tessel crash: the child did not crash (exit status %u)\n", end.code);
      return 1;
    }
    // Windows exception codes such as 0xC0000005 lie far above 0xFFFF, while signal numbers are
    // small, so the size of the code picks the word.
    std::printf("child process crashed (%s %u)\n", end.code > 0xFFFF ? "exception" : "signal",
                end.code);
  } else if (end.code != 0) {
    std::fprintf(stderr, "tessel crash: the child failed (exit status %u)\n", end.code);
    return 1;
  }
  std::set<std::wstring> after = archives_in(o.folder);
  int found = 0;
  for (const std::wstring& name : after) {
    if (before.count(name) != 0) continue;
    std::wstring path = o.folder + name;
    std::printf("archive: %s\n", platform::to_utf8(path).c_str());
    if (!print_entries(path)) std::printf("  (its entries cannot be read)\n");
    // An archive whose entries cannot be read still counts as made.
    ++found;
  }
  if (found == 0) {
    std::fprintf(stderr, "tessel crash: no crash archive was made in %s\n",
                 platform::to_utf8(o.folder).c_str());
    return 1;
  }
  return 0;
}

int run_crash(const Args& args) {
  Options o;
  if (int rc = parse(args, o); rc != 0) return rc;
  return o.child ? run_child(o) : run_parent(o);
}

int demo_crash(const std::wstring& folder) {
  Options o;
  // This path does not go through parse, so the separator that run_parent and the writer expect is
  // added here.
  o.folder = platform::path_join(folder, L"crash") + platform::path_separator();
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime keeps a crash's SIGSEGV for itself and cannot follow the dump
  // writer's helper, which shares the process's memory: the step has nothing to show here.
  std::printf("   not run: this build runs under ThreadSanitizer, whose runtime takes the crash\n");
  return 0;
#else
  o.crash = "signal";
  std::printf("   a child process dereferences a null pointer; its crash handler calls\n"
              "   CQvSysErrDump::DumpSysError, which writes a minidump and a report and packs\n"
              "   them into one archive\n");
#endif
  return run_parent(o);
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("crash",
               "crash [--folder F] [--level L] [--signal]  a crash archive of a child process",
               tessel::cli::run_crash, tessel::cli::kUsage);
TESSEL_DEMO_STEP(70, "Crash archive", tessel::cli::demo_crash);
