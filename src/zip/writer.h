// The archive writer behind an HZIP: takes entries one at a time, each read, compressed or
// stored, optionally encrypted and written at once, and ends with the central directory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <tessel/zip.h>

#include "zip/crypt.h"
#include "zip/layout.h"
#include "zip/output.h"

namespace tessel::zip {

class Compressor;

// The least size of an entry deflated in pieces when the writer has more than one thread.
constexpr std::uint64_t kParallelEntrySize = 4u << 20;

// Settings of a writer: the thread count through ZipSetThreadsZ, the rest only for the
// library's own tools.
struct WriterOptions {
  bool store_all = false;  // store every entry, whatever its name
  // More than 1: entries of kParallelEntrySize bytes and more are deflated in pieces on that
  // many threads (one stream all the same). 1: one stream on the caller's thread.
  unsigned threads = 1;
  // Called with the count of input bytes each time a piece has been read.
  std::function<void(std::uint64_t)> progress;
};

class ArchiveWriter {
public:
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Each returns the writer, or null with the reason in `result`.
  static std::unique_ptr<ArchiveWriter> in_memory(void* buffer, unsigned size,
                                                  const char* password, ZRESULT& result);
  // `system_error` gets the system's reason when the file cannot be created.
  static std::unique_ptr<ArchiveWriter> to_file(const wchar_t* file_name, const char* password,
                                                ZRESULT& result, unsigned long& system_error);
  static std::unique_ptr<ArchiveWriter> to_handle(void* handle, const char* password,
                                                  ZRESULT& result);

  ZRESULT add_file(const wchar_t* zip_name, const wchar_t* file_name);
  ZRESULT add_memory(const wchar_t* zip_name, const void* buffer, unsigned size);
  // `size` (when given) is the input's size if the handle cannot seek.
  ZRESULT add_handle(const wchar_t* zip_name, void* handle, const unsigned* size);
  ZRESULT add_folder(const wchar_t* zip_name);

  // Writes the central directory, once; later calls return the first call's result.
  ZRESULT end();
  bool ended() const { return ended_; }
  // The system's error code (platform::last_error()) behind the last call's failure, or 0
  // when no system call failed for it.
  unsigned long system_error() const { return system_error_; }

  const Output& output() const { return output_; }
  WriterOptions& options() { return options_; }

private:
  struct Input;
  struct Entry {
    EntryHeader header;
    std::string name;
  };

  ArchiveWriter();
  // A writer with its I/O buffer and password copy, not yet bound to an output.
  static std::unique_ptr<ArchiveWriter> make(const char* password, ZRESULT& result);

  ZRESULT add(const wchar_t* zip_name, Input& input);
  ZRESULT prepare_handle(Input& input);
  // The next piece of input into `scratch` (or straight from memory): its size, 0 at the end,
  // or -1 with `error` set.
  std::int64_t read(Input& input, unsigned char* scratch, std::size_t max,
                    const unsigned char*& data, ZRESULT& error);
  ZRESULT write_data(const unsigned char* data, std::size_t size, bool encrypt,
                     std::uint64_t& compressed);
  ZRESULT store(Input& input, bool encrypt, std::uint64_t& compressed);
  ZRESULT deflate(Input& input, bool encrypt, std::uint64_t& compressed);
  // ZR_NOALLOC with `started` false when the crew could not be made: nothing was read then.
  ZRESULT deflate_in_pieces(Input& input, bool encrypt, std::uint64_t& compressed,
                            bool& started);
  // The code of a failed write: the sticky error when that write set it. Takes the output's
  // system error.
  ZRESULT write_failure(ZRESULT code);
  // `code`, with the system's reason for the call that just failed.
  ZRESULT system_failure(ZRESULT code);

  Output output_;
  std::string password_;
  TraditionalCipher cipher_;
  std::vector<Entry> entries_;
  std::unordered_set<std::string> names_;  // of the entries, as stored
  unsigned long system_error_ = 0;
  bool ended_ = false;
  ZRESULT end_result_ = ZR_OK;
  std::unique_ptr<unsigned char[]> io_buffer_;     // stored data and compressor output
  std::unique_ptr<unsigned char[]> input_buffer_;  // compressor input
  std::unique_ptr<Compressor> compressor_;
  WriterOptions options_;
  // The most data bytes the entry being written may have: its 32-bit fields' limit, unless its
  // sizes are in zip64 fields.
  std::uint64_t entry_limit_ = 0;
};

}  // namespace tessel::zip
