// Reading a record's pieces in place.
#include "xls/records/piece_reader.h"

#include <bit>
#include <cstring>

#include "xls/cells/cell_text.h"
#include "xls/records/record.h"

namespace YExcel {

PieceReader::PieceReader(const std::uint8_t* stream, std::uint64_t size, std::uint64_t at,
                         StreamFill* fill)
    : stream_(stream), size_(size), fill_(fill), pos_(at) {
  std::uint32_t length;
  // Reading the header here sets the piece bounds, so fields can be read right after construction.
  // `at` must not exceed `size`: the room left is an unsigned difference.
  type_ = Header(length);
}

std::uint16_t PieceReader::Header(std::uint32_t& length) {
  if (size_ - pos_ < 4) throw FormatError("record header past the end of the stream");
  const std::uint8_t* h = Bytes(pos_, pos_ + 4);
  const std::uint16_t type = get16(h);
  length = get16(h + 2);
  pos_ += 4;
  // Checked before the data is asked for, because Need takes an `end` within the stream.
  if (length > size_ - pos_) throw FormatError("record data past the end of the stream");
  pieceStart_ = pos_;
  pieceEnd_ = pos_ + length;
  piece_ = Bytes(pieceStart_, pieceEnd_);
  return type;
}

bool PieceReader::Enter() {
  // A loop, since a CONTINUE record may be empty: its bounds then coincide and the next header is
  // tried.
  while (pos_ == pieceEnd_) {
    // The type is looked at before pos_ moves, so a following record of another type stays unread
    // and pos_ remains the end of this one.
    if (size_ - pos_ < 4 || get16(Bytes(pos_, pos_ + 4)) != code::CONTINUE) return false;
    std::uint32_t length;
    Header(length);
  }
  return true;
}

bool PieceReader::More() { return pos_ < pieceEnd_ || Enter(); }

std::uint8_t PieceReader::NextU8() {
  if (!More()) throw FormatError("string past the end of its record");
  const std::uint8_t b = *At();
  ++pos_;
  return b;
}

void PieceReader::skip(std::size_t count) {
  while (count > 0) {
    if (!More()) throw FormatError("string past the end of its record");
    // Goes piece by piece, so that CONTINUE headers in between are not counted as skipped data.
    const std::uint64_t take = std::min<std::uint64_t>(count, pieceEnd_ - pos_);
    pos_ += take;
    count -= static_cast<std::size_t>(take);
  }
}

namespace {

template <class C>
CellText* NewText(TextPool* pool, std::size_t length) {
  return pool != nullptr ? pool->Allocate<C>(length) : CellText::Allocate<C>(length);
}
template <class C>
CellText* NewText(TextPool* pool, const C* text, std::size_t length) {
  CellText* block = NewText<C>(pool, length);
  if (length != 0) std::memcpy(block->Units<C>(), text, length * sizeof(C));
  return block;
}

}  // namespace

CellText* PieceReader::Text(std::uint32_t count, bool wide, bool& isWide, TextPool* pool) {
  isWide = wide;
  const std::uint64_t bytes = std::uint64_t{count} << (wide ? 1 : 0);
  // A string whose header ends exactly at the piece's end fails this test unless it is empty, and
  // the loop below then reads the flags byte that opens the next piece.
  if (pieceEnd_ - pos_ >= bytes) {
    // The whole string in this piece: straight from the stream into the block.
    const std::uint8_t* p = At();
    pos_ += bytes;
    if (!wide) return NewText(pool, reinterpret_cast<const char*>(p), count);
    CellText* block = NewText<char16_t>(pool, count);
    char16_t* units = block->Units<char16_t>();
    if constexpr (std::endian::native == std::endian::little)
      std::memcpy(units, p, bytes);
    else
      for (std::uint32_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(get16(p + 2 * i));
    return block;
  }
  narrow_.clear();
  units_.clear();
  std::uint32_t left = count;
  while (left > 0) {
    if (pos_ == pieceEnd_) {
      // A new piece: its flags byte sets the width of what follows.
      if (!Enter()) throw FormatError("string characters past the end of their record");
      wide = (*At() & 1) != 0;
      ++pos_;
      // Back to the test above, as the flags byte may have been the piece's last.
      continue;
    }
    const std::size_t width = wide ? 2 : 1;
    const std::uint64_t room = (pieceEnd_ - pos_) / width;
    // One byte left where characters are two wide: a character may not be cut by a piece boundary.
    if (room == 0) throw FormatError("string characters past the end of their record");
    const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, left));
    const std::uint8_t* p = At();
    // The first 16-bit piece after 8-bit ones: what was gathered moves to units_, and isWide stays
    // set even if later pieces are 8-bit again.
    if (wide && !isWide) {
      units_.assign(narrow_.begin(), narrow_.end());
      // Where char is signed, 0xE9 arrives here as 0xFFE9; the cast brings it back to 0x00E9.
      for (char16_t& c : units_) c = static_cast<unsigned char>(c);
      narrow_.clear();
      isWide = true;
    }
    if (isWide) {
      for (std::uint32_t i = 0; i < take; ++i)
        units_.push_back(wide ? static_cast<char16_t>(get16(p + 2 * i)) : p[i]);
    } else {
      narrow_.append(reinterpret_cast<const char*>(p), take);
    }
    pos_ += std::uint64_t{take} * width;
    left -= take;
  }
  return isWide ? NewText(pool, units_.data(), units_.size())
                : NewText(pool, narrow_.data(), narrow_.size());
}

std::uint64_t PieceReader::End() {
  // Drops the rest of the current piece, then of each CONTINUE piece. Enter also steps over
  // trailing empty ones, so they count as part of the record.
  pos_ = pieceEnd_;
  while (Enter()) pos_ = pieceEnd_;
  return pos_;
}

}  // namespace YExcel
