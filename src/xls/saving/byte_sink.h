// Where a workbook's stream goes while it is being written: pieces in stream order, into a
// byte vector or straight into a compound-file stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct IStream;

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

// Replaces the stream's content: Begin empties the stream and sizes it, so that the pieces
// overwrite room already claimed instead of growing it piece by piece.
class StreamSink final : public ByteSink {
public:
  explicit StreamSink(IStream* stream) : stream_(stream) {}
  bool Begin(std::uint64_t size) override;
  bool Put(const std::uint8_t* data, std::size_t size) override;

private:
  IStream* stream_;
};

}  // namespace YExcel
