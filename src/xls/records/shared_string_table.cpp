// The SST: its strings as text blocks, read across its CONTINUE records where they lie in the
// stream, and written the same way, in pieces, without a joined copy of the record.
#include "xls/records/record.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "xls/records/continued_string.h"
#include "xls/records/piece_reader.h"
#include "xls/records/shared_texts.h"
#include "xls/records/xls_string.h"
#include "xls/saving/byte_sink.h"

namespace YExcel::records {

namespace {

bool HasZeroUnit(std::string_view s) { return std::memchr(s.data(), 0, s.size()) != nullptr; }
bool HasZeroUnit(std::u16string_view s) { return s.find(u'\0') != std::u16string_view::npos; }

// Room for one more entry, made before the entry's block, so that adding cannot fail halfway.
template <class V>
void Room(V& entries) {
  // Doubles the capacity, starting from 16, because reserving one entry at a time could reallocate
  // on each addition.
  if (entries.size() == entries.capacity()) entries.reserve(std::max<std::size_t>(16, 2 * entries.size()));
}

// A block that is released unless it is handed on.
struct Held {
  CellText* text;
  ~Held() {
    if (text != nullptr) text->Release();
  }
  CellText* release() { return std::exchange(text, nullptr); }
};

}  // namespace

// An empty table is its two counts, 8 bytes, and with the record header 12.
SharedStringTable::SharedStringTable() : Record(code::SST) {
  static_assert(sizeof(CellText) == kTextHeader);
  dataSize_ = 8;
  recordSize_ = 12;
}

SharedStringTable::SharedStringTable(const SharedStringTable& other)
    : Record(other),
      totalCount(other.totalCount),
      uniqueCount(other.uniqueCount),
      places_(other.places_),
      pages_(other.pages_),
      others_(other.others_),
      kinds_(other.kinds_),
      offsets_(other.offsets_) {
  // The copy shares the text blocks and takes a reference to each. This comes after the vectors
  // are copied, so a failed allocation there leaves the counts untouched.
  for (std::size_t i = 0; i < places_.size(); ++i) Block(i)->Retain();
}

SharedStringTable::SharedStringTable(SharedStringTable&& other) noexcept
    : Record(std::move(other)),
      totalCount(other.totalCount),
      uniqueCount(other.uniqueCount),
      places_(std::move(other.places_)),
      pages_(std::move(other.pages_)),
      others_(std::move(other.others_)),
      kinds_(std::move(other.kinds_)),
      offsets_(std::move(other.offsets_)) {
  // The destructor releases one block per entry of places_, so the source must be left with none;
  // otherwise the moved blocks would be released twice.
  other.places_.clear();
  other.pages_.clear();
  other.others_.clear();
  other.kinds_.clear();
}

SharedStringTable& SharedStringTable::operator=(const SharedStringTable& other) {
  // The copy is made first, so if it throws this table is unchanged. The temporary then takes the
  // old entries and releases them.
  if (this != &other) *this = SharedStringTable(other);
  return *this;
}

SharedStringTable& SharedStringTable::operator=(SharedStringTable&& other) noexcept {
  if (this == &other) return *this;
  Record::operator=(std::move(other));
  totalCount = other.totalCount;
  uniqueCount = other.uniqueCount;
  // Swapping hands this table's old blocks to `other`, whose destructor or Clear releases them.
  places_.swap(other.places_);
  pages_.swap(other.pages_);
  others_.swap(other.others_);
  kinds_.swap(other.kinds_);
  offsets_.swap(other.offsets_);
  return *this;
}

// Releases every block, each asked for a few entries ahead: the blocks lie all over the texts.
void SharedStringTable::ReleaseEntries() {
  // Leaves places_ as it is, so the caller must drop the entries or end the table's life
  // afterwards.
  constexpr std::size_t kAhead = 24;
  const std::size_t n = places_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(Block(i + kAhead), 1);
    Block(i)->Release();
  }
}

// An entry marked kCut refers to a block longer than a cell text may be; the block stays whole and
// the length is limited here.
std::uint32_t SharedStringTable::Length(std::size_t i) const {
  return (kinds_[i] & kCut) != 0 ? static_cast<std::uint32_t>(kMaxLongString) : Block(i)->length;
}

// Must run before Append. Whether the entry will need pages_ or others_ is not known yet, so both
// get room.
void SharedStringTable::Reserve() {
  Room(places_);
  Room(kinds_);
  Room(pages_);
  Room(others_);
}

// Takes over one reference to `text`. The entry's place is either kOther with an index into
// others_, or a page index with the block's offset in 4-byte steps: a block 64 bytes into page 2
// gets (2 << kOffsetBits) | 16.
void SharedStringTable::Append(CellText* text, std::uint8_t kind) {
  static_assert(kTextPage == TextPool::kPage);
  std::uint32_t place = kOther | static_cast<std::uint32_t>(others_.size());
  if (text->pooled) {
    // Pooled blocks lie inside their page, 4-byte aligned.
    auto* page = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(text) & ~(kTextPage - 1));
    // Compared with the last page alone, which is cheap; a page met again after another one is
    // listed a second time, and both indexes lead to it.
    const bool known = !pages_.empty() && pages_.back() == page;
    // Once kMostPages is reached, blocks of further pages go to others_ like unpooled ones.
    if (known || pages_.size() < kMostPages) {
      if (!known) pages_.push_back(page);
      place = static_cast<std::uint32_t>(((pages_.size() - 1) << kOffsetBits) |
                                         ((reinterpret_cast<unsigned char*>(text) - page) >> 2));
    }
  }
  if ((place & kOther) != 0) others_.push_back(text);
  places_.push_back(place);
  kinds_.push_back(kind);
}

SharedStringTable::~SharedStringTable() { ReleaseEntries(); }

// Returns the new entry's index. Equal texts are not looked for, so adding one twice gives two
// entries, and the counts are left to the caller.
std::uint32_t SharedStringTable::Add(std::string_view text) {
  if (text.size() > kMaxLongString) text = text.substr(0, kMaxLongString);
  Reserve();
  // The kind is worked out from the shortened text, so a zero past the limit does not mark the
  // entry.
  Append(CellText::Make(text.data(), text.size()), HasZeroUnit(text) ? kZero : 0);
  return static_cast<std::uint32_t>(places_.size() - 1);
}

std::uint32_t SharedStringTable::Add(std::u16string_view text) {
  if (text.size() > kMaxLongString) text = text.substr(0, kMaxLongString);
  Reserve();
  Append(CellText::Make(text.data(), text.size()),
         static_cast<std::uint8_t>(Utf16FormOf(text) | (HasZeroUnit(text) ? kZero : 0)));
  return static_cast<std::uint32_t>(places_.size() - 1);
}

void SharedStringTable::Clear() {
  totalCount = uniqueCount = 0;
  // Before the vectors go, as finding a block needs its place and the lists behind it.
  ReleaseEntries();
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<std::uint32_t>().swap(places_);
  std::vector<unsigned char*>().swap(pages_);
  std::vector<CellText*>().swap(others_);
  std::vector<std::uint8_t>().swap(kinds_);
  std::vector<std::uint32_t>().swap(offsets_);
}

// Read where the record lies in the stream: the SST is most of a text-heavy workbook, and
// joining its pieces first would hold a second copy of it. A table that the loader decoded
// while the stream was arriving is not read again.
std::uint32_t SharedStringTable::Read(const std::uint8_t* stream, std::size_t available) {
  if (decodedAt_ != nullptr && stream == decodedAt_) {
    // The mark serves one Read; a later one at the same address decodes the stream again.
    decodedAt_ = nullptr;
    return recordSize_;
  }
  return static_cast<std::uint32_t>(SharedTexts::Decode(*this, stream, available, 0, nullptr));
}

// Lays the strings out anew after the 8 bytes of counts and leaves the piece boundaries in
// offsets_. Both ways of writing depend on offsets_ and dataSize_ matching the entries.
std::uint32_t SharedStringTable::DataSize() {
  offsets_.clear();
  std::uint32_t pos = 8, limit = kMaxRecordData;
  for (std::size_t i = 0; i < places_.size(); ++i)
    pos = LayoutSplitString(pos, limit, Length(i), IsWide(i) ? 2 : 1, offsets_);
  return dataSize_ = pos;
}

namespace {

// Writes the record's pieces: the SST header, its data, and a CONTINUE header before each
// offset of the layout, with the flags byte that opens a piece inside a string's characters.
// `Out` takes bytes: Put(data, size), false when it cannot.
template <class Out>
class PieceWriter {
public:
  PieceWriter(Out& out, const std::vector<std::uint32_t>& offsets, std::uint32_t dataSize)
      : out_(out), offsets_(offsets), dataSize_(dataSize) {}

  bool Start() { return Header(code::SST, End() - 0); }
  bool Bytes(const void* data, std::size_t size) {
    pos_ += static_cast<std::uint32_t>(size);
    return out_.Put(static_cast<const std::uint8_t*>(data), size);
  }
  // At a piece's start: the CONTINUE header.
  bool AtBreak() const { return next_ < offsets_.size() && offsets_[next_] == pos_; }
  // Stepping next_ first makes End() the end of the new piece. With offsets 8224 and 16000 and
  // 20000 bytes of data, the headers carry 8224, 7776 and 4000.
  bool Break() {
    const std::uint32_t begin = offsets_[next_++];
    return Header(code::CONTINUE, End() - begin);
  }
  // Bytes left in the current piece.
  std::uint32_t Room() const { return End() - pos_; }
  std::uint32_t Position() const { return pos_; }

private:
  std::uint32_t End() const { return next_ < offsets_.size() ? offsets_[next_] : dataSize_; }
  bool Header(std::uint16_t type, std::uint32_t size) {
    std::uint8_t h[4];
    put16(h, type);
    put16(h + 2, static_cast<std::uint16_t>(size));
    return out_.Put(h, 4);
  }
  Out& out_;
  const std::vector<std::uint32_t>& offsets_;
  const std::uint32_t dataSize_;
  // Counts joined data, including the flags bytes that open pieces but not the record headers,
  // just as the offsets do.
  std::uint32_t pos_ = 0;
  std::size_t next_ = 0;
};

struct Counts {
  std::uint32_t total, unique;
};

// Writes the whole record through `out`; entry(i) gives a string's characters, length and width.
// AtBreak tests for equality, so the layout must not place an offset inside a string's 3-byte
// header.
template <class Out>
bool WritePieces(Out& out, const std::vector<std::uint32_t>& offsets, std::uint32_t dataSize,
                 Counts counts, std::size_t strings, auto&& entry) {
  PieceWriter<Out> w(out, offsets, dataSize);
  std::uint8_t head[8];
  put32(head, counts.total);
  put32(head + 4, counts.unique);
  if (!w.Start() || !w.Bytes(head, 8)) return false;
  for (std::size_t i = 0; i < strings; ++i) {
    const auto [chars, length, wide] = entry(i);
    // A break between strings needs no extra flags byte, since the string's own header follows.
    if (w.AtBreak() && !w.Break()) return false;
    std::uint8_t h[3];
    put16(h, static_cast<std::uint16_t>(length));
    h[2] = wide ? 1 : 0;
    if (!w.Bytes(h, 3)) return false;
    const std::size_t width = wide ? 2 : 1;
    std::size_t left = std::size_t{length} * width;
    const auto* p = static_cast<const std::uint8_t*>(chars);
    while (left > 0) {
      if (w.AtBreak()) {
        // Inside the characters the new piece repeats the width flag, which PieceReader::Text
        // expects there.
        if (!w.Break() || !w.Bytes(&h[2], 1)) return false;
        continue;
      }
      // Whole characters only: with 5 bytes of room a 16-bit string writes 4, then finds room for
      // none and fails below.
      const std::size_t take = std::min<std::size_t>(left, w.Room() / width * width);
      if (take == 0) return false;  // the layout does not fit these characters
      if (width == 2 && std::endian::native != std::endian::little) {
        for (std::size_t k = 0; k < take; k += 2) {
          std::uint8_t u[2];
          put16(u, reinterpret_cast<const char16_t*>(p)[k / 2]);
          if (!w.Bytes(u, 2)) return false;
        }
      } else if (!w.Bytes(p, take)) {
        return false;
      }
      p += take;
      left -= take;
    }
  }
  return w.Position() == dataSize;
}

// Into memory that holds the whole record.
struct MemoryOut {
  // Has no bound of its own: the caller must provide room for the whole record, headers included.
  std::uint8_t* at;
  bool Put(const std::uint8_t* data, std::size_t size) {
    std::memcpy(at, data, size);
    at += size;
    return true;
  }
};

// Into a sink, through a buffer of its own.
struct SinkOut {
  ByteSink& sink;
  std::vector<std::uint8_t> buffer;
  bool Put(const std::uint8_t* data, std::size_t size) {
    // What is buffered goes out first, so a large block passed straight to the sink keeps its
    // order. The buffer does not grow past the capacity reserved for it.
    if (buffer.size() + size > buffer.capacity() && !Flush()) return false;
    if (size >= buffer.capacity()) return sink.Put(data, size);
    buffer.insert(buffer.end(), data, data + size);
    return true;
  }
  bool Flush() {
    const bool ok = buffer.empty() || sink.Put(buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  }
};

}  // namespace

std::uint32_t SharedStringTable::Write(std::uint8_t* out) {
  const std::uint32_t size = DataSize();
  const std::uint32_t total = PieceRecordSize(size, &offsets_);
  MemoryOut memory{out};
  auto entry = [this](std::size_t i) {
    return std::tuple{static_cast<const void*>(Chars(i)), Length(i), IsWide(i)};
  };
  // The writer checks the data size; the end pointer also covers the 4-byte header of each piece.
  // Returns 0 if either differs.
  if (!WritePieces(memory, offsets_, size, {totalCount, uniqueCount}, places_.size(), entry) ||
      memory.at != out + total)
    return 0;
  return recordSize_ = total;
}

}  // namespace YExcel::records

namespace YExcel {

std::uint64_t SharedTexts::Decode(Table& t, const std::uint8_t* stream, std::uint64_t size,
                                  std::uint64_t at, StreamFill* fill) {
  using records::kMaxLongString;
  t.Clear();
  t.decodedAt_ = nullptr;
  PieceReader in(stream, size, at, fill);
  t.type_ = in.Type();
  t.totalCount = in.u32();
  t.uniqueCount = in.u32();
  // Every string takes at least 3 bytes, which bounds what the count can ask for.
  const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(t.uniqueCount, (size - at) / 3));
  t.places_.reserve(most);
  t.kinds_.reserve(most);
  TextPool pool;
  // Stops when the joined data is used up, even if the count promises more strings.
  for (std::uint32_t i = 0; i < t.uniqueCount && in.More(); ++i) {
    const std::uint16_t count = in.u16();
    const std::uint8_t flags = in.u8();
    // The run count and the phonetic size stand before the characters, in this order, while the
    // data they describe follows them.
    const std::uint16_t runs = (flags & 8) ? in.u16() : 0;
    const std::uint32_t phonetic = (flags & 4) ? in.u32() : 0;
    bool wide;
    // Held because skip and Reserve can throw; the block is then released on the way out.
    records::Held text{in.Text(count, (flags & 1) != 0, wide, &pool)};
    in.skip(4u * runs);
    in.skip(phonetic);
    // The count can reach 65535. A text over the limit is added anew in shortened form, and the
    // long block is released at the end of this pass.
    if (count > kMaxLongString) {
      if (wide)
        t.Add(text.text->Units().substr(0, kMaxLongString));
      else
        t.Add(text.text->Narrow().substr(0, kMaxLongString));
      continue;
    }
    TextForm form = kNarrowText;
    bool zero;
    if (wide) {
      // One scan finds both the form and whether there is a zero unit.
      form = Utf16FormOf(text.text->Units(), zero);
    } else {
      zero = records::HasZeroUnit(text.text->Narrow());
    }
    // Room first, then release: from there the table owns the block, and Append has nothing left
    // to allocate.
    t.Reserve();
    t.Append(text.release(), static_cast<std::uint8_t>(form | (zero ? Table::kZero : 0)));
  }
  const std::uint64_t end = in.End();
  // The stored size is capped at 32 bits, while the returned length is not.
  t.recordSize_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - at, UINT32_MAX));
  return end - at;
}

// `at` must be the very address later passed to Read, which compares pointers.
void SharedTexts::MarkDecoded(Table& t, const std::uint8_t* at) { t.decodedAt_ = at; }

// Shares the caller's block: the table takes its own reference and the caller keeps theirs.
// Reserve comes before Retain, so a failed allocation leaves no stray reference. A long text is
// marked kCut, not shortened, as others may be using the block.
std::uint32_t SharedTexts::Add(Table& t, CellText* text, TextForm form) {
  t.Reserve();
  text->Retain();
  t.Append(text, static_cast<std::uint8_t>(form | (text->length > records::kMaxLongString ? Table::kCut : 0)));
  return static_cast<std::uint32_t>(t.places_.size() - 1);
}

// Uses the layout as the last DataSize left it, so that must have run since the entries last
// changed.
bool SharedTexts::WriteTo(Table& t, ByteSink& sink) {
  records::SinkOut out{sink, {}};
  // Must be reserved before the first Put, which measures against the capacity.
  out.buffer.reserve(std::size_t{64} << 10);
  auto entry = [&t](std::size_t i) {
    return std::tuple{static_cast<const void*>(t.Chars(i)), t.Length(i), t.IsWide(i)};
  };
  // The final Flush sends what is still buffered; without it the record's tail would be lost.
  return records::WritePieces(out, t.offsets_, t.dataSize_, {t.totalCount, t.uniqueCount},
                              t.places_.size(), entry) &&
         out.Flush();
}

}  // namespace YExcel
