// A compound file's medium in memory, for tests and the fuzzer: the bytes stay readable after
// the document has written them.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/storage_medium.h"

namespace storage_test {

// Keeps a whole compound file in one string that reads, writes and truncation act on directly.
// Writes grow it as needed, so reserve and sync have nothing to do.
class MemoryMedium final : public tessel::platform::StorageMedium {
public:
  explicit MemoryMedium(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
    // Reading at or past the end gives 0 bytes, not an error; the early return also keeps the
    // subtraction below from wrapping.
    if (offset >= bytes_.size()) return 0;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
  HRESULT write_at(std::uint64_t offset, const void* buffer, std::size_t count) override {
    // Only a write past the end resizes; a gap before offset is filled with zeros.
    if (offset + count > bytes_.size()) bytes_.resize(static_cast<std::size_t>(offset + count));
    std::memcpy(bytes_.data() + offset, buffer, count);
    return S_OK;
  }
  HRESULT reserve(std::uint64_t) override { return S_OK; }
  HRESULT truncate(std::uint64_t size) override {
    bytes_.resize(static_cast<std::size_t>(size));
    return S_OK;
  }
  HRESULT sync() override { return S_OK; }
  const std::string& bytes() const { return bytes_; }

private:
  std::string bytes_;
};

}  // namespace storage_test
