// One record and its CONTINUE records read where they lie in the stream, as one run of joined
// data: the pieces are found as the reading reaches them, and each piece's bytes are asked for
// just before they are read, so that a stream still being loaded can be read as it arrives
// and what has been read can be let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace YExcel {

struct CellText;

// The stream's bytes as the reader needs them.
class StreamFill {
public:
  virtual ~StreamFill() = default;
  // Bytes [0, end) of the stream are in place when it returns (end is within the stream).
  virtual void Need(std::uint64_t end) = 0;
  // Bytes [begin, end) of the stream will not be read again.
  virtual void Done(std::uint64_t begin, std::uint64_t end) = 0;
};

class PieceReader {
public:
  // The record whose header is at `at` in the stream of `size` bytes at `stream`. Without a
  // fill, the whole stream is in place.
  PieceReader(const std::uint8_t* stream, std::uint64_t size, std::uint64_t at,
              StreamFill* fill = nullptr);

  std::uint16_t Type() const { return type_; }
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  void skip(std::size_t count);
  // Whether joined data is left.
  bool More();
  // `count` characters that begin with width `wide`, each piece after the first opening with
  // a flags byte that gives its width: a new text block, 8-bit if every piece is 8-bit, else
  // UTF-16 (the 8-bit pieces widened as Latin-1), referenced once.
  CellText* Text(std::uint32_t count, bool wide, bool& isWide);
  // The offset just past the record's last CONTINUE record, reading past what is left.
  std::uint64_t End();

private:
  // Into the next non-empty CONTINUE piece; false when the record has no more data.
  bool Enter();
  // The header at pos_: its type and data size, checked against the stream.
  std::uint16_t Header(std::uint32_t& length);
  void Load(std::uint64_t end);

  const std::uint8_t* stream_;
  std::uint64_t size_;
  StreamFill* fill_;
  std::uint64_t loaded_ = 0;
  const std::uint64_t at_;   // the record's header
  std::uint64_t pos_;        // the next byte of data
  std::uint64_t pieceEnd_;   // the end of the current piece's data
  std::uint16_t type_;
  std::string narrow_;       // a string's pieces, when it runs on into CONTINUE records
  std::u16string units_;
};

}  // namespace YExcel
