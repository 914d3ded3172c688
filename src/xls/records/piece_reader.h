// One record and its CONTINUE records read where they lie in the stream, as one run of joined
// data: the pieces are found as the reading reaches them, and each piece's bytes are asked for
// just before they are read, so that a stream still being loaded can be read as it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xls/records/byte_io.h"

namespace YExcel {

struct CellText;
class TextPool;

// The stream's bytes as its readers need them.
class StreamFill {
public:
  virtual ~StreamFill() = default;
  // Bytes [begin, end) of the stream, in place one after another (end is within the stream).
  // The bytes before `begin` of a record read once (see ReadOnce) may be gone afterwards.
  virtual const std::uint8_t* Need(std::uint64_t begin, std::uint64_t end) = 0;
  // The bytes from `begin` up to EndReadOnce's `end` are read once, in order, and never again
  // (the shared strings): they need not stay where the rest of the stream is.
  virtual void ReadOnce(std::uint64_t begin) = 0;
  virtual void EndReadOnce(std::uint64_t end) = 0;
  // Bytes [begin, end) of the stream will not be read again.
  virtual void Done(std::uint64_t begin, std::uint64_t end) = 0;
};

class PieceReader {
public:
  // The record whose header is at `at` in the stream of `size` bytes at `stream`. Without a
  // fill, the whole stream is in place at `stream`.
  PieceReader(const std::uint8_t* stream, std::uint64_t size, std::uint64_t at,
              StreamFill* fill = nullptr);

  std::uint16_t Type() const { return type_; }
  // Fields inside the current piece are read straight; one that a piece boundary cuts, a
  // byte at a time.
  std::uint8_t u8() {
    if (pos_ < pieceEnd_) return piece_[pos_++ - pieceStart_];
    return NextU8();
  }
  std::uint16_t u16() {
    if (pieceEnd_ - pos_ >= 2) {
      const std::uint16_t v = get16(At());
      pos_ += 2;
      return v;
    }
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  void skip(std::size_t count);
  // Whether joined data is left.
  bool More();
  // `count` characters that begin with width `wide`, each piece after the first opening with
  // a flags byte that gives its width: a new text block, 8-bit if every piece is 8-bit, else
  // UTF-16 (the 8-bit pieces widened as Latin-1), referenced once; made by `pool` if given.
  CellText* Text(std::uint32_t count, bool wide, bool& isWide, TextPool* pool = nullptr);
  // The offset just past the record's last CONTINUE record, reading past what is left.
  std::uint64_t End();

private:
  std::uint8_t NextU8();
  // Into the next non-empty CONTINUE piece; false when the record has no more data.
  bool Enter();
  // The header at pos_: its type and data size, checked against the stream; the piece's data
  // is then at hand.
  std::uint16_t Header(std::uint32_t& length);
  const std::uint8_t* Bytes(std::uint64_t begin, std::uint64_t end) {
    return fill_ == nullptr ? stream_ + begin : fill_->Need(begin, end);
  }
  const std::uint8_t* At() const { return piece_ + (pos_ - pieceStart_); }

  const std::uint8_t* stream_;
  std::uint64_t size_;
  StreamFill* fill_;
  std::uint64_t pos_;         // the next byte of data
  std::uint64_t pieceStart_;  // the current piece's data: stream offsets, and where it is
  std::uint64_t pieceEnd_;
  const std::uint8_t* piece_ = nullptr;
  std::uint16_t type_;
  std::string narrow_;        // a string's pieces, when it runs on into CONTINUE records
  std::u16string units_;
};

}  // namespace YExcel
