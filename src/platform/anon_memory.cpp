// The target-independent half of AnonymousMemory: ownership moves with the object.
#include "platform/anon_memory.h"

#include <utility>

namespace tessel::platform {

AnonymousMemory::~AnonymousMemory() { unmap(); }

// The source is left with null pointers and size 0, so its destructor cannot unmap the view that
// this object now owns.
AnonymousMemory::AnonymousMemory(AnonymousMemory&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)) {}

AnonymousMemory& AnonymousMemory::operator=(AnonymousMemory&& other) noexcept {
  // Without this test, self-assignment would unmap the very memory it should keep.
  if (this != &other) {
    // Must run before the fields below are overwritten, or the old mapping would leak.
    unmap();
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
  }
  return *this;
}

}  // namespace tessel::platform
