// Shared pieces of the zip tests: sample contents, peers that read archives back, pipes fed
// or drained by a thread.
#pragma once

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zip_test {

// Deterministic contents: text that deflates well, and bytes that do not.
std::string sample_text(std::size_t size, unsigned seed = 1);
std::string sample_random(std::size_t size, unsigned seed = 1);

struct Expected {
  std::string name;  // as stored, '/' separators; folders end with '/'
  std::string data;
};

enum class Reading {
  Streamed,  // bsdtar reads it from a pipe, which checks the data descriptors
  Seekable,  // bsdtar reads the file (an archive after a prefix cannot be streamed)
  // The archive holds the bytes of failed entries, which only the central directory skips:
  // 7z, which also looks at the local headers it finds, is left out.
  DirectoryOnly,
};

// unzip -t, 7z t, Python's zipfile (testzip and every entry compared) and bsdtar read the
// archive back. Under Wine the checks are recorded and run after the suite, on the files
// left here.
void expect_peers_accept(const std::filesystem::path& archive,
                         const std::vector<Expected>& entries, const std::string& password = "",
                         Reading reading = Reading::Streamed);

// A pipe whose write end a thread fills with `data`, in writes of `piece` bytes (0: one
// write), and then closes.
class FeedingPipe {
public:
  explicit FeedingPipe(std::string data, std::size_t piece = 0);
  ~FeedingPipe();
  void* read_end() const { return read_; }

private:
  void* read_ = nullptr;
  void* write_ = nullptr;
  std::string data_;
  std::size_t piece_;
  std::thread thread_;
};

// A pipe whose read end a thread drains into a string until the write end is closed.
class DrainingPipe {
public:
  DrainingPipe();
  ~DrainingPipe();
  void* write_end() const { return write_; }
  // Closes the write end and gives everything that came through.
  std::string finish();

private:
  void* read_ = nullptr;
  void* write_ = nullptr;
  std::string received_;
  std::thread thread_;
};

}  // namespace zip_test
