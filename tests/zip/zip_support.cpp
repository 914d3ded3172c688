// Sample contents, peer checks and pipes for the zip tests.
#include "zip_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/handle.h"
#include "support/peer.h"

namespace zip_test {

using tessel_test::expect_peer_ok;
using tessel_test::host_path;
using tessel_test::shell_quote;

// Makes repeatable archive contents, has outside zip readers check a finished archive, and gives
// tests pipes whose far end is served by a thread. expect_peers_accept leaves the expected data in
// a folder beside the archive, and the readers' output is compared with those files. Each pipe
// object owns two handles and one thread, and the end of the stream is signalled by closing the
// write handle, so the order of closing and joining matters in both classes.
std::string sample_text(std::size_t size, unsigned seed) {
  static const char* const words[] = {"tessel", "archive", "entry", "deflate", "stored",
                                      "header", "central", "42",    "\n",      "drawing"};
  std::string out;
  std::uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += words[(x >> 16) % 10];
    out += ' ';
  }
  // The loop stops after a whole word and its space, so the overshoot is cut here to give exactly
  // size bytes.
  out.resize(size);
  return out;
}

std::string sample_random(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  // Adding 1 keeps seed 0 from starting the xorshift at zero, a state it could never leave.
  std::uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

void expect_peers_accept(const std::filesystem::path& archive,
                         const std::vector<Expected>& entries, const std::string& password,
                         Reading reading) {
  std::filesystem::path dir = archive;
  dir += ".expected";
  std::filesystem::create_directories(dir);
  std::ofstream manifest(dir / "manifest.txt", std::ios::binary);
  std::string all;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Expected& e = entries[i];
    std::string file;
    // A folder entry gets no data file: its manifest line ends after the tab and it adds nothing
    // to all.bin. Files are named by index, so a stored name with separators never has to exist on
    // disk.
    if (e.name.empty() || e.name.back() != '/') {
      std::filesystem::path p = dir / std::to_string(i);
      tessel_test::write_bytes(p, e.data);
      file = host_path(p);
      all += e.data;
    }
    manifest << e.name << '\t' << file << '\n';
  }
  // Closed before the peers run, so that the buffered lines are on disk when the Python check
  // opens the file.
  manifest.close();
  // bsdtar -O writes the contents one after another in archive order, so entries must be listed in
  // that same order for cmp to match.
  tessel_test::write_bytes(dir / "all.bin", all);

  const std::string a = shell_quote(host_path(archive));
  const std::string pw = shell_quote(password);
  const bool locked = !password.empty();
  expect_peer_ok("unzip -tq " + std::string(locked ? "-P " + pw + " " : "") + a, "unzip -t");
  if (reading != Reading::DirectoryOnly)
    expect_peer_ok("7z t -bd " + std::string(locked ? "-p" + pw + " " : "") + a + " </dev/null",
                 "7z t");
  expect_peer_ok(std::string(tessel_test::python()) + " " +
                     shell_quote(TESSEL_SOURCE_DIR "/tests/zip/check_zip.py") + " " + a + " " +
                     shell_quote(host_path(dir / "manifest.txt")) + (locked ? " " + pw : ""),
                 "python zipfile");
  const std::string tar_password = locked ? " --passphrase " + pw : "";
  const std::string all_file = shell_quote(host_path(dir / "all.bin"));
  if (reading == Reading::Streamed)
    expect_peer_ok("cat " + a + " | bsdtar -xOf -" + tar_password + " | cmp - " + all_file,
                   "bsdtar streaming");
  else
    expect_peer_ok("bsdtar -xOf " + a + tar_password + " | cmp - " + all_file, "bsdtar");
}

// data_ is declared before piece_, so its size is ready when piece is 0. Ten bytes with a piece of
// 4 go out as 4, 4 and 2; empty data writes nothing and only closes the pipe.
FeedingPipe::FeedingPipe(std::string data, std::size_t piece)
    : data_(std::move(data)), piece_(piece == 0 ? data_.size() : piece) {
  if (!tessel::platform::create_pipe(read_, write_)) {
    ADD_FAILURE() << "cannot create a pipe";
    return;
  }
  thread_ = std::thread([this] {
    for (std::size_t at = 0; at < data_.size(); at += piece_) {
      std::size_t n = std::min(piece_, data_.size() - at);
      // A short write means the reader has gone; the handle is still closed below.
      if (tessel::platform::write_handle(write_, data_.data() + at, n) != n) break;
    }
    tessel::platform::close_handle(write_);
  });
}

FeedingPipe::~FeedingPipe() {
  // The reader's end goes first, so that a writer the test left blocked gives up.
  tessel::platform::close_handle(read_);
  if (thread_.joinable()) thread_.join();
}

DrainingPipe::DrainingPipe() {
  if (!tessel::platform::create_pipe(read_, write_)) {
    ADD_FAILURE() << "cannot create a pipe";
    return;
  }
  thread_ = std::thread([this] {
    char buffer[65536];
    for (;;) {
      std::int64_t n = tessel::platform::read_handle(read_, buffer, sizeof buffer);
      if (n <= 0) break;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  });
}

// Closing the write end lets the thread's read return 0, and only after the join may received_ be
// read without a race. A second call finds write_ null and the thread joined, and just returns the
// string again, which the destructor relies on.
std::string DrainingPipe::finish() {
  if (write_ != nullptr) tessel::platform::close_handle(write_);
  write_ = nullptr;
  if (thread_.joinable()) thread_.join();
  return received_;
}

DrainingPipe::~DrainingPipe() {
  finish();
  // Closed last, because the thread reads from it until finish() has joined it.
  tessel::platform::close_handle(read_);
}

}  // namespace zip_test
