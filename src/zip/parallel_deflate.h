// One raw deflate stream made on several threads, as parallel gzip makes it: the input is cut
// into pieces, each piece is compressed with the 32 KiB before it as its dictionary and ended
// with a sync flush (byte-aligned, not final), and the pieces joined in order, followed by one
// empty final block, are one valid stream. The CRC-32 of each piece is joined with
// crc32_combine. Pieces are read, and their output written, in order on the calling thread;
// at most two pieces per thread are held at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <tessel/zip.h>

namespace tessel::zip {

// Fills `scratch` (up to `max` bytes) or points `data` at the next bytes elsewhere that stay
// valid until the stream is done; returns their count, 0 at the end, or -1 with `error` set.
using PieceSource = std::function<std::int64_t(unsigned char* scratch, std::size_t max,
                                               const unsigned char*& data, ZRESULT& error)>;
// Writes compressed bytes; the first code other than ZR_OK stops the stream with it.
using PieceSink = std::function<ZRESULT(const unsigned char* data, std::size_t size)>;

// 256 KiB: a sync flush and its lost matches cost a few bytes per piece, well under 0.1 %.
constexpr std::size_t kDeflatePieceSize = 256 * 1024;

// Deflates at level 1 what `source` gives into `sink` on `threads` threads (at least 2).
// ZR_OK with `crc` set, the source's or the sink's code, ZR_NOALLOC when threads or memory are
// lacking (`started` tells whether anything was read by then), ZR_FLATE when zlib fails.
ZRESULT parallel_deflate(unsigned threads, const PieceSource& source, const PieceSink& sink,
                         std::uint32_t& crc, bool& started);

}  // namespace tessel::zip
