// Raw deflate (RFC 1951) at level 1 through zlib: one compressor state per writer, reset for
// each entry rather than made again.
#pragma once

#include <cstddef>

#include <zlib.h>

namespace tessel::zip {

class Compressor {
public:
  Compressor() = default;
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Makes the state on first use, else resets it. False when zlib cannot have its memory.
  bool start();
  z_stream& stream() { return stream_; }

private:
  z_stream stream_{};
  bool made_ = false;
};

}  // namespace tessel::zip
