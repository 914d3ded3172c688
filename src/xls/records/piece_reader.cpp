// Reading a record's pieces in place.
#include "xls/records/piece_reader.h"

#include <bit>
#include <cstring>

#include "xls/cells/cell_text.h"
#include "xls/records/record.h"

namespace YExcel {

PieceReader::PieceReader(const std::uint8_t* stream, std::uint64_t size, std::uint64_t at,
                         StreamFill* fill)
    : stream_(stream), size_(size), fill_(fill), loaded_(fill == nullptr ? size : 0), at_(at), pos_(at) {
  std::uint32_t length;
  type_ = Header(length);
  pieceEnd_ = pos_ + length;
  Load(pieceEnd_);
}

void PieceReader::Load(std::uint64_t end) {
  if (end <= loaded_) return;
  fill_->Need(end);
  loaded_ = end;
}

std::uint16_t PieceReader::Header(std::uint32_t& length) {
  if (size_ - pos_ < 4) throw FormatError("record header past the end of the stream");
  Load(pos_ + 4);
  const std::uint16_t type = get16(stream_ + pos_);
  length = get16(stream_ + pos_ + 2);
  pos_ += 4;
  if (length > size_ - pos_) throw FormatError("record data past the end of the stream");
  return type;
}

bool PieceReader::Enter() {
  while (pos_ == pieceEnd_) {
    if (size_ - pos_ < 4) return false;
    Load(pos_ + 4);
    if (get16(stream_ + pos_) != code::CONTINUE) return false;
    std::uint32_t length;
    Header(length);
    pieceEnd_ = pos_ + length;
    Load(pieceEnd_);
    if (fill_ != nullptr) fill_->Done(at_, pos_);
  }
  return true;
}

bool PieceReader::More() { return pos_ < pieceEnd_ || Enter(); }

std::uint8_t PieceReader::u8() {
  if (!More()) throw FormatError("string past the end of its record");
  return stream_[pos_++];
}
std::uint16_t PieceReader::u16() {
  const std::uint16_t lo = u8();
  return static_cast<std::uint16_t>(lo | (u8() << 8));
}
std::uint32_t PieceReader::u32() {
  const std::uint32_t lo = u16();
  return lo | (static_cast<std::uint32_t>(u16()) << 16);
}

void PieceReader::skip(std::size_t count) {
  while (count > 0) {
    if (!More()) throw FormatError("string past the end of its record");
    const std::uint64_t take = std::min<std::uint64_t>(count, pieceEnd_ - pos_);
    pos_ += take;
    count -= static_cast<std::size_t>(take);
  }
}

CellText* PieceReader::Text(std::uint32_t count, bool wide, bool& isWide) {
  isWide = wide;
  const std::uint64_t bytes = std::uint64_t{count} << (wide ? 1 : 0);
  if (pieceEnd_ - pos_ >= bytes) {
    // The whole string in this piece: straight from the stream into the block.
    const std::uint8_t* p = stream_ + pos_;
    pos_ += bytes;
    if (!wide) return CellText::Make(reinterpret_cast<const char*>(p), count);
    CellText* block = CellText::Allocate<char16_t>(count);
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
      wide = (stream_[pos_++] & 1) != 0;
      continue;
    }
    const std::size_t width = wide ? 2 : 1;
    const std::uint64_t room = (pieceEnd_ - pos_) / width;
    if (room == 0) throw FormatError("string characters past the end of their record");
    const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, left));
    const std::uint8_t* p = stream_ + pos_;
    if (wide && !isWide) {
      units_.assign(narrow_.begin(), narrow_.end());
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
  return isWide ? CellText::Make(units_.data(), units_.size())
                : CellText::Make(narrow_.data(), narrow_.size());
}

std::uint64_t PieceReader::End() {
  pos_ = pieceEnd_;
  while (Enter()) pos_ = pieceEnd_;
  return pos_;
}

}  // namespace YExcel
