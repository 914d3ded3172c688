// Reading and writing one record with its CONTINUE records.
#include "xls/records/record.h"


namespace YExcel {
namespace {

struct Header {
  std::uint16_t type;
  std::uint16_t size;
};

Header ReadHeader(const std::uint8_t* p, std::size_t available) {
  if (available < 4) throw FormatError("record header past the end of the stream");
  Header h{get16(p), get16(p + 2)};
  if (h.size > available - 4) throw FormatError("record data past the end of the stream");
  return h;
}

// Length of the record at p with its CONTINUE records; fills `continues` if given.
std::size_t JoinedLength(const std::uint8_t* p, std::size_t available, std::uint32_t& dataSize,
                         std::vector<std::uint32_t>* continues) {
  Header h = ReadHeader(p, available);
  std::size_t pos = 4 + h.size;
  dataSize = h.size;
  while (available - pos >= 4 && get16(p + pos) == code::CONTINUE) {
    Header c = ReadHeader(p + pos, available - pos);
    if (continues) continues->push_back(dataSize);
    dataSize += c.size;
    pos += 4 + c.size;
  }
  return pos;
}

}  // namespace

std::uint32_t SkipRecord(const std::uint8_t* stream, std::size_t available) {
  std::uint32_t dataSize;
  return static_cast<std::uint32_t>(JoinedLength(stream, available, dataSize, nullptr));
}

std::uint32_t records::Record::Read(const std::uint8_t* stream, std::size_t available) {
  std::vector<std::uint32_t> continues;
  std::uint32_t dataSize;
  std::size_t total = JoinedLength(stream, available, dataSize, &continues);
  type_ = get16(stream);
  dataSize_ = dataSize;
  recordSize_ = static_cast<std::uint32_t>(total);
  if (continues.empty()) {
    Decode(RecordData{stream + 4, dataSize, &continues});
  } else {
    std::vector<std::uint8_t> joined;
    joined.reserve(dataSize);
    std::size_t pos = 0;
    while (pos < total) {
      std::uint16_t size = get16(stream + pos + 2);
      joined.insert(joined.end(), stream + pos + 4, stream + pos + 4 + size);
      pos += 4 + size;
    }
    Decode(RecordData{joined.data(), dataSize, &continues});
  }
  return recordSize_;
}

std::uint32_t PieceRecordSize(std::uint32_t dataSize, const std::vector<std::uint32_t>* offsets) {
  std::uint32_t pieces;
  if (offsets != nullptr && !offsets->empty())
    pieces = static_cast<std::uint32_t>(offsets->size()) + 1;
  else
    pieces = dataSize == 0 ? 1 : (dataSize + kMaxRecordData - 1) / kMaxRecordData;
  return dataSize + 4 * pieces;
}

std::uint32_t records::Record::DataSize() { return dataSize_; }

std::uint32_t records::Record::RecordSize() {
  recordSize_ = PieceRecordSize(DataSize(), WriteOffsets());
  return recordSize_;
}

// The data goes through a writer bounded by the data size; the record is written only if its
// fields filled exactly that room. A record of one piece is encoded in place; a longer one is
// encoded at the end of its room, past where the piece headers will need, and its pieces are
// then moved down in order, each header written in front of its piece. No piece is ever
// moved over data not yet moved, so the record needs no second buffer (the shared strings of
// a text-heavy workbook are most of its stream).
std::uint32_t records::Record::Write(std::uint8_t* out) {
  const std::uint32_t size = DataSize();
  const std::vector<std::uint32_t>* offsets = WriteOffsets();
  const std::uint32_t total = PieceRecordSize(size, offsets);
  const bool cutAtOffsets = offsets != nullptr && !offsets->empty();
  if (!cutAtOffsets && size <= kMaxRecordData) {
    ByteWriter data(out + 4, size);
    Encode(data);
    if (!data.Filled()) return 0;
    put16(out, type_);
    put16(out + 2, static_cast<std::uint16_t>(size));
    return total;
  }
  const std::uint32_t pieces = cutAtOffsets ? static_cast<std::uint32_t>(offsets->size()) + 1
                                            : (size + kMaxRecordData - 1) / kMaxRecordData;
  const std::uint8_t* data = out + 4 * std::size_t{pieces};
  ByteWriter writer(out + 4 * std::size_t{pieces}, size);
  Encode(writer);
  if (!writer.Filled()) return 0;
  std::uint32_t pos = 0, begin = 0;
  std::uint16_t type = type_;
  for (std::uint32_t i = 0; i < pieces; ++i) {
    std::uint32_t end;
    if (cutAtOffsets)
      end = i < offsets->size() ? (*offsets)[i] : size;
    else
      end = size - begin > kMaxRecordData ? begin + kMaxRecordData : size;
    if (end < begin || end > size || end - begin > kMaxRecordData) return 0;
    // The piece goes down by the headers of the later pieces; its header lands below it, on
    // bytes already moved.
    if (end != begin) std::memmove(out + pos + 4, data + begin, end - begin);
    put16(out + pos, type);
    put16(out + pos + 2, static_cast<std::uint16_t>(end - begin));
    pos += 4 + (end - begin);
    begin = end;
    type = code::CONTINUE;
  }
  return pos == total ? pos : 0;
}

}  // namespace YExcel
