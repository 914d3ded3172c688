// Peer runs and scratch folders; see peer.h for why Windows defers peers.
#include "support/peer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tessel_test {
// Runs shell commands and collects their output where the target is not Windows, and on Windows
// appends them to a text file for a later run. That file and the scratch folders are both placed
// by suite name and current test name, so tests don't overwrite each other's data. Because
// commands are appended, the record has to be reset before a test body starts.
extern const char* const kSuiteName;  // defined by each suite's main.cpp
namespace {

constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

// One file per test case, since each case runs in a process of its own.
std::filesystem::path deferred_file() {
  // There is no current test outside a running one, for example in global set-up, so the name
  // falls back to "global".
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                     : std::string("global");
  // Names of parameterised tests contain slashes: "Sizes/Grid.Fits/3" becomes "Sizes_Grid.Fits_3",
  // one file name instead of nested folders.
  for (char& c : test)
    if (c == '/' || c == '\\') c = '_';
  return std::filesystem::path(TESSEL_BINARY_DIR) / "deferred-peers" / kSuiteName /
         (test + ".txt");
}

}  // namespace

bool peers_run_now() { return !kWindows; }

PeerResult run_peer(const std::string& command) {
  PeerResult result;
  // The result has ran false but exit_code 0, so a caller must look at ran before taking the code
  // as a success.
  if (kWindows) return result;
#if defined(_WIN32)
  (void)command;
#else
  // The redirection binds only to the last command of a list or pipeline; wrap the whole in braces
  // to capture every part's standard error.
  std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) {
    result.exit_code = -1;
    return result;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.ran = true;
  // A command ended by a signal has no exit status of its own and is reported as 128.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
#endif
  return result;
}

void expect_peer_ok(const std::string& command, const std::string& what) {
  if (kWindows) {
    std::filesystem::create_directories(deferred_file().parent_path());
    // Append mode keeps several checks of one test in order, and binary mode keeps "\n" line ends
    // for the Unix shell.
    std::ofstream out(deferred_file(), std::ios::app | std::ios::binary);
    out << "# " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ": " << what
        << "\n" << command << "\n";
    return;
  }
  PeerResult r = run_peer(command);
  EXPECT_EQ(0, r.exit_code) << what << "\ncommand: " << command << "\n" << r.output;
}

std::filesystem::path scratch_dir(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                     : std::string("global");
  for (char& c : test)
    if (c == '/' || c == '\\') c = '_';
  std::filesystem::path dir = std::filesystem::path(TESSEL_BINARY_DIR) / "test-tmp" /
                              kSuiteName / test / name;
  // Errors while removing the old folder are ignored, but create_directories throws if the new one
  // can't be made.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string host_path(const std::filesystem::path& path) {
  std::string s = path.generic_string();
  if (kWindows) {
    for (char& c : s)
      if (c == '\\') c = '/';
    // "Z:\tmp\a.txt" becomes "/tmp/a.txt"; a path on another drive keeps its letter.
    if (s.size() >= 2 && (s[0] == 'Z' || s[0] == 'z') && s[1] == ':') s.erase(0, 2);
  }
  return s;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A quote can't be escaped inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void reset_deferred_peers() {
  std::error_code ec;
  std::filesystem::remove(deferred_file(), ec);
}

}  // namespace tessel_test
