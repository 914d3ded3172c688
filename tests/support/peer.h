// Peer programs as judges, and scratch folders for tests.
//
// On Linux a peer command runs at once. Under Wine a Windows program cannot wait for a Unix
// process, so the command is recorded instead and run by the suite's "<suite>_peers" ctest
// entry right after the suite; the files it reads are left in place for it.
#pragma once

#include <filesystem>
#include <string>

namespace tessel_test {

struct PeerResult {
  bool ran = false;     // false when deferred to the follow-up run
  int exit_code = 0;
  std::string output;   // standard output and error together
};

// Runs `command` with /bin/sh on the Linux host (see above).
PeerResult run_peer(const std::string& command);

// Runs `command` and expects exit status 0; `what` names the check in failure messages.
void expect_peer_ok(const std::string& command, const std::string& what);

// Like run_peer, but for checks whose output the test itself reads: only on the Linux target.
bool peers_run_now();

// A fresh, empty folder for one test, below the build folder. On Windows it is kept for the
// deferred peers; on Linux it is removed by the next run of the same test.
std::filesystem::path scratch_dir(const std::string& name);

// The path as the Linux host names it (drive Z: is the root under Wine).
std::string host_path(const std::filesystem::path& path);

// Single-quotes a string for /bin/sh.
std::string shell_quote(const std::string& text);

// The whole file as bytes (empty string if it cannot be read).
std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// The path of the Linux python3 with the Debian peer modules.
inline const char* python() { return "/usr/bin/python3"; }

}  // namespace tessel_test
