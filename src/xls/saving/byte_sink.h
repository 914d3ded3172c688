// Where a workbook's stream goes while it is being written: pieces in stream order, into a
// byte vector or straight into a compound-file stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace YExcel {

class ByteSink {
public:
  virtual ~ByteSink() = default;
  // Told the stream's whole size once, before the first piece.
  virtual bool Begin(std::uint64_t size) = 0;
  // The next `size` bytes of the stream; false when they could not be stored.
  virtual bool Put(const std::uint8_t* data, std::size_t size) = 0;
};

class VectorSink final : public ByteSink {
public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
  bool Begin(std::uint64_t size) override;
  bool Put(const std::uint8_t* data, std::size_t size) override;

private:
  std::vector<std::uint8_t>& out_;
};

}  // namespace YExcel
