// Where the archive's bytes go: a file or handle, or a block of memory (the caller's, or one
// mapped for the writer). Keeps the count of bytes written and the writer's sticky error.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tessel/zip.h>

#include "platform/anon_memory.h"
#include "platform/handle.h"

namespace tessel::zip {

class Output {
public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // A handle; `owned` handles are closed with the output. Seekable when the handle can tell
  // its position, which becomes the initial offset.
  ZRESULT open_handle(void* handle, bool owned);
  // The caller's block, or a mapped one when `buffer` is null.
  ZRESULT open_memory(void* buffer, unsigned capacity);

  // Appends bytes. ZR_OK, ZR_WRITE for a short write (the count includes whatever did reach
  // the output), or the sticky ZR_MEMSIZE when a memory block is full (nothing is written).
  ZRESULT write(const void* data, std::size_t size);
  // Overwrites bytes written before, at `position` (relative to the archive's first byte), and
  // returns to the end. The sticky ZR_SEEK when the output cannot seek or lost its place.
  ZRESULT rewrite(std::uint64_t position, const void* data, std::size_t size);

  bool seekable() const { return seekable_; }
  bool in_memory() const { return memory_ != nullptr; }
  void* memory() const { return memory_; }
  std::uint64_t initial_offset() const { return initial_offset_; }
  std::uint64_t bytes_written() const { return written_; }
  // Position in the output of the next byte: bytes written plus the initial offset.
  std::uint64_t position() const { return initial_offset_ + written_; }

  // Whether `info` describes the file this output writes to (only known for files).
  bool is_same_file(const platform::HandleInfo& info) const {
    return identified_ && info.volume == identity_.volume && info.index == identity_.index;
  }

  // The system's error code from the last write or seek of a handle that failed; 0 for
  // failures of the output's own making (a full block).
  unsigned long system_error() const { return system_error_; }

  ZRESULT sticky_error() const { return sticky_; }
  void set_sticky_error(ZRESULT code) {
    if (sticky_ == ZR_OK) sticky_ = code;
  }

private:
  void* handle_ = nullptr;
  bool owned_ = false;
  unsigned char* memory_ = nullptr;
  std::uint32_t capacity_ = 0;
  platform::AnonymousMemory mapped_;
  bool seekable_ = false;
  bool identified_ = false;
  platform::HandleInfo identity_;
  std::uint64_t initial_offset_ = 0;
  std::uint64_t written_ = 0;
  ZRESULT sticky_ = ZR_OK;
  unsigned long system_error_ = 0;
};

}  // namespace tessel::zip
