// Writing, and rewriting in place, to a handle or a memory block.
#include "zip/output.h"

#include <cstring>

#include "platform/handle.h"
#include "platform/message.h"

namespace tessel::zip {

Output::~Output() {
  if (owned_) platform::close_handle(handle_);
}

ZRESULT Output::open_handle(void* handle, bool owned) {
  handle_ = handle;
  owned_ = owned;
  std::uint64_t at = 0;
  seekable_ = platform::handle_position(handle, at);
  const bool known = platform::handle_info(handle, identity_);
  // A device may tell a position without being able to return to one (/dev/null says 0
  // whatever was written): only files have their headers rewritten in place.
  if (seekable_ && !(known && identity_.regular)) seekable_ = false;
  if (!seekable_) at = 0;
  identified_ = seekable_ && known;
  initial_offset_ = at;
  return ZR_OK;
}

ZRESULT Output::open_memory(void* buffer, unsigned capacity) {
  if (capacity == 0) return ZR_MEMSIZE;
  if (buffer == nullptr) {
    if (!mapped_.map(capacity)) return ZR_NOALLOC;
    buffer = mapped_.data();
  }
  memory_ = static_cast<unsigned char*>(buffer);
  capacity_ = capacity;
  seekable_ = true;
  return ZR_OK;
}

ZRESULT Output::write(const void* data, std::size_t size) {
  if (size == 0) return ZR_OK;
  if (memory_ != nullptr) {
    // At most capacity - 1 bytes are ever used.
    if (written_ + size >= capacity_) {
      system_error_ = 0;
      set_sticky_error(ZR_MEMSIZE);
      return ZR_MEMSIZE;
    }
    std::memcpy(memory_ + written_, data, size);
    written_ += size;
    return ZR_OK;
  }
  // Cleared first: a short count need not come with an error of its own.
  platform::set_last_error(0);
  std::size_t done = platform::write_handle(handle_, data, size);
  written_ += done;
  if (done == size) return ZR_OK;
  system_error_ = platform::last_error();
  return ZR_WRITE;
}

ZRESULT Output::rewrite(std::uint64_t position, const void* data, std::size_t size) {
  if (!seekable_) {
    system_error_ = 0;
    set_sticky_error(ZR_SEEK);
    return ZR_SEEK;
  }
  if (memory_ != nullptr) {
    if (position >= capacity_ || position + size > written_) {
      set_sticky_error(ZR_MEMSIZE);
      return ZR_MEMSIZE;
    }
    std::memcpy(memory_ + position, data, size);
    return ZR_OK;
  }
  platform::set_last_error(0);
  if (!platform::seek_handle(handle_, position + initial_offset_)) {
    system_error_ = platform::last_error();
    set_sticky_error(ZR_SEEK);
    return ZR_SEEK;
  }
  bool complete = platform::write_handle(handle_, data, size) == size;
  if (!complete) system_error_ = platform::last_error();
  // Whatever happened to the header, later bytes must land at the end again.
  if (!platform::seek_handle(handle_, this->position())) {
    system_error_ = platform::last_error();
    set_sticky_error(ZR_SEEK);
    return ZR_SEEK;
  }
  return complete ? ZR_OK : ZR_WRITE;
}

}  // namespace tessel::zip
