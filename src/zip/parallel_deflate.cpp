// Deflating one stream in pieces on a crew of threads.
#include "zip/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tessel::zip {
namespace {

constexpr std::size_t kWindow = 32768;

// An empty final block with fixed codes: BFINAL 1, BTYPE 01, end-of-block code 0000000.
constexpr unsigned char kFinalBlock[2] = {0x03, 0x00};

struct Piece {
  std::unique_ptr<unsigned char[]> input;  // for sources that fill a buffer
  std::unique_ptr<unsigned char[]> dictionary{new unsigned char[kWindow]};
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t dictionary_size = 0;
  std::vector<unsigned char> output;
  std::size_t output_size = 0;
  std::uint32_t crc = 0;
  ZRESULT result = ZR_OK;
  bool done = false;
};

// The piece's stream: primed with its dictionary, ended with a sync flush.
ZRESULT compress(z_stream& z, Piece& p) {
  if (deflateReset(&z) != Z_OK) return ZR_FLATE;
  if (p.dictionary_size > 0 &&
      deflateSetDictionary(&z, p.dictionary.get(), static_cast<uInt>(p.dictionary_size)) != Z_OK)
    return ZR_FLATE;
  // The bound holds the whole piece but for the flush marker; the loop grows it if need be.
  p.output.resize(deflateBound(&z, static_cast<uLong>(p.size)) + 64);
  z.next_in = const_cast<unsigned char*>(p.data);
  z.avail_in = static_cast<uInt>(p.size);
  std::size_t have = 0;
  for (;;) {
    z.next_out = p.output.data() + have;
    z.avail_out = static_cast<uInt>(p.output.size() - have);
    int rc = deflate(&z, Z_SYNC_FLUSH);
    if (rc == Z_STREAM_ERROR) return ZR_FLATE;
    have = p.output.size() - z.avail_out;
    if (z.avail_in == 0 && z.avail_out != 0) break;
    p.output.resize(p.output.size() + p.output.size() / 2);
  }
  p.output_size = have;
  p.crc = static_cast<std::uint32_t>(crc32(0, p.data, static_cast<uInt>(p.size)));
  return ZR_OK;
}

// Threads that compress the pieces handed to them, each with its own zlib state.
class Crew {
public:
  explicit Crew(std::vector<Piece>& pieces) : pieces_(pieces) {}
  ~Crew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // As many threads as can be started, up to `count`; false when none could.
  bool start(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return !threads_.empty();
  }

  void submit(std::size_t slot) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pieces_[slot].done = false;
      queue_.push_back(slot);
    }
    work_ready_.notify_one();
  }

  void wait(std::size_t slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    piece_done_.wait(lock, [&] { return pieces_[slot].done; });
  }

private:
  void work() {
    z_stream z{};
    const bool made =
        deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    for (;;) {
      std::size_t slot = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        slot = queue_.front();
        queue_.pop_front();
      }
      Piece& p = pieces_[slot];
      ZRESULT r = ZR_NOALLOC;
      if (made) {
        try {
          r = compress(z, p);
        } catch (const std::bad_alloc&) {
          r = ZR_NOALLOC;
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        p.result = r;
        p.done = true;
      }
      piece_done_.notify_all();
    }
    if (made) deflateEnd(&z);
  }

  std::vector<Piece>& pieces_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_, piece_done_;
  std::deque<std::size_t> queue_;
  bool stop_ = false;
};

// The last 32 KiB of everything read so far: the next piece's dictionary.
class History {
public:
  History() : bytes_(new unsigned char[kWindow]) {}
  void copy_to(Piece& p) const {
    std::memcpy(p.dictionary.get(), bytes_.get(), size_);
    p.dictionary_size = size_;
  }
  void append(const unsigned char* data, std::size_t size) {
    if (size >= kWindow) {
      std::memcpy(bytes_.get(), data + size - kWindow, kWindow);
      size_ = kWindow;
      return;
    }
    std::size_t keep = std::min(size_, kWindow - size);
    std::memmove(bytes_.get(), bytes_.get() + size_ - keep, keep);
    std::memcpy(bytes_.get() + keep, data, size);
    size_ = keep + size;
  }

private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t size_ = 0;
};

// Reads the next piece into `p`, whole unless the input ends: false when nothing was read
// (the end, or `result` set).
bool read_piece(const PieceSource& source, Piece& p, ZRESULT& result, bool& end,
                bool& started) {
  if (p.input == nullptr) p.input.reset(new unsigned char[kDeflatePieceSize]);
  std::size_t filled = 0;
  p.data = p.input.get();
  while (filled < kDeflatePieceSize) {
    const unsigned char* data = nullptr;
    ZRESULT error = ZR_OK;
    std::int64_t n = source(p.input.get() + filled, kDeflatePieceSize - filled, data, error);
    if (n < 0) {
      result = error;
      return false;
    }
    if (n == 0) {
      end = true;
      break;
    }
    started = true;
    if (data != p.input.get() + filled) {
      // The source's own memory, which outlives the stream: no copy, one read per piece.
      if (filled == 0) {
        p.data = data;
        filled = static_cast<std::size_t>(n);
        break;
      }
      std::memcpy(p.input.get() + filled, data, static_cast<std::size_t>(n));
    }
    filled += static_cast<std::size_t>(n);
  }
  p.size = filled;
  return filled > 0;
}

}  // namespace

ZRESULT parallel_deflate(unsigned threads, const PieceSource& source, const PieceSink& sink,
                         std::uint32_t& crc, bool& started) {
  started = false;
  crc = 0;
  try {
    const std::size_t slots = 2 * static_cast<std::size_t>(threads);
    std::vector<Piece> pieces(slots);
    History history;
    // Declared last, so its threads are joined before the pieces go.
    Crew crew(pieces);
    if (!crew.start(threads)) return ZR_NOALLOC;

    ZRESULT result = ZR_OK;
    bool end = false;
    std::size_t next = 0, oldest = 0;  // the next piece to read, the next one to write
    for (;;) {
      while (result == ZR_OK && !end && next - oldest < slots) {
        Piece& p = pieces[next % slots];
        if (!read_piece(source, p, result, end, started)) break;
        history.copy_to(p);
        history.append(p.data, p.size);
        crew.submit(next % slots);
        ++next;
      }
      if (oldest == next) break;
      // In order; after a failure the pieces in flight are only waited for.
      Piece& p = pieces[oldest % slots];
      crew.wait(oldest % slots);
      if (result == ZR_OK) result = p.result;
      if (result == ZR_OK) {
        crc = static_cast<std::uint32_t>(
            crc32_combine(crc, p.crc, static_cast<z_off_t>(p.size)));
        result = sink(p.output.data(), p.output_size);
      }
      ++oldest;
    }
    if (result == ZR_OK) result = sink(kFinalBlock, sizeof kFinalBlock);
    return result;
  } catch (const std::bad_alloc&) {
    return ZR_NOALLOC;
  }
}

}  // namespace tessel::zip
