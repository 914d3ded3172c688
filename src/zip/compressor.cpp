// The zlib deflate state of a writer.
#include "zip/compressor.h"

namespace tessel::zip {

Compressor::~Compressor() {
  if (made_) deflateEnd(&stream_);
}

bool Compressor::start() {
  if (made_) return deflateReset(&stream_) == Z_OK;
  stream_ = z_stream{};
  // Negative window bits: a raw stream, without the zlib header and trailer.
  if (deflateInit2(&stream_, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  made_ = true;
  return true;
}

}  // namespace tessel::zip
