// Reading and writing the globals and worksheet substreams, their row blocks and cell blocks,
// and the stream offsets stored in BOUNDSHEET, INDEX and DBCELL.
#include <algorithm>
#include <set>
#include <type_traits>

#include "xls/records/cell_layouts.h"
#include "xls/records/record.h"
#include "xls/records/stream.h"
#include "xls/records/piece_reader.h"
#include "xls/records/shared_texts.h"
#include "xls/saving/byte_sink.h"

namespace YExcel {
namespace {

using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;

// One of these is held per cell of a saved or loaded sheet; keep it within 48 bytes on 64-bit
// builds (the cell records share their base's tail padding).
static_assert(sizeof(void*) != 8 || sizeof(records::Number) == 32, "a Number record is 32 bytes");
static_assert(sizeof(void*) != 8 || sizeof(CellBlock) == 48, "a cell block entry is 48 bytes");

// Lets the visitors below tell at compile time a record held through a shared_ptr from one stored
// inside the variant.
template <class T> struct IsShared : std::false_type {};
template <class T> struct IsShared<std::shared_ptr<T>> : std::true_type {};

// LABEL and RSTRING count as cells here although SetType has no class for them, so that they start
// and continue a cell table like the others.
bool IsCellRecord(std::uint16_t type) {
  switch (type) {
    case code::FORMULA: case code::MULRK: case code::MULBLANK: case code::BLANK:
    case code::NUMBER: case code::BOOLERR: case code::RK: case code::LABELSST:
    case code::LABEL: case code::RSTRING:
      return true;
    default:
      return false;
  }
}

// Records of the worksheet level that end a row block which has no DBCELL record.
bool EndsRowBlock(std::uint16_t type) {
  // EOF is not listed because ReadRowBlock handles it before asking. ROW is not listed either:
  // without a DBCELL between them, later rows join the same block.
  switch (type) {
    case code::BOF: case code::INDEX: case code::DIMENSIONS: case code::WINDOW2:
    case code::COLINFO: case code::MERGEDCELLS:
      return true;
    default:
      return false;
  }
}

// A substream from its BOF to the matching EOF, nested substreams included.
std::uint64_t SkipSubstream(const std::uint8_t* stream, std::size_t available) {
  // The depth rises at a BOF and falls at an EOF, so BOF, BOF, EOF, EOF goes 1, 2, 1, 0 and stops
  // after the outer EOF. The caller must start it at a BOF; at another record it would stop after
  // that one.
  std::uint64_t pos = 0;
  int depth = 0;
  do {
    const std::uint16_t type = PeekType(stream + pos, available - pos);
    if (type == code::BOF) ++depth;
    if (type == code::YEOF) --depth;
    pos += SkipRecord(stream + pos, available - pos);
  } while (depth > 0);
  return pos;
}

}  // namespace

// ---- Workbook globals ---------------------------------------------------------------------

// The same walk as Workbook::Read (a record, then the CONTINUE records after it, one by one).
GlobalsScan DecodeGlobalsSST(const std::uint8_t* data, std::uint64_t size, StreamFill& fill,
                             records::SharedStringTable& sst) {
  GlobalsScan scan;
  std::uint64_t pos = 0;
  bool first = true;
  // Both sides are unsigned, so pos must not pass size; the length check further down keeps that
  // true before pos moves on.
  while (size - pos >= 4) {
    const std::uint8_t* header = fill.Need(pos, pos + 4);
    const std::uint16_t type = get16(header);
    const std::uint16_t length = get16(header + 2);
    // The first record must be a BOF that is long enough to hold its substream type, the second
    // 16-bit field, and that type must be the globals. Otherwise the scan is returned untouched.
    if (first && (type != code::BOF || length < 4 || length > size - 4 ||
                  get16(fill.Need(pos + 4, pos + 8) + 2) != records::substream::GLOBALS))
      return scan;
    first = false;
    // Only the first SST is decoded; a further one is stepped over like an ordinary record.
    if (type == code::SST && scan.sstAt < 0) {
      scan.sstAt = static_cast<std::int64_t>(pos);
      // The two calls bracket the decoding: pos is the SST header at the first and the end of the
      // bytes Decode took at the second, so pos must move between them.
      fill.ReadOnce(pos);
      pos += SharedTexts::Decode(sst, data, size, pos, &fill);
      fill.EndReadOnce(pos);
      continue;
    }
    // A record that claims more bytes than the stream has ends the walk with scan.end not set;
    // sstAt may be set by then.
    if (length > size - pos - 4) return scan;
    pos += 4 + length;
    if (type == code::YEOF) {
      // The CONTINUE records after it are the globals' too.
      while (size - pos >= 4) {
        const std::uint8_t* next = fill.Need(pos, pos + 4);
        const std::uint16_t more = get16(next + 2);
        if (get16(next) != code::CONTINUE || more > size - pos - 4) break;
        pos += 4 + more;
      }
      fill.Need(pos, pos);  // the last record's bytes too
      scan.end = pos;
      return scan;
    }
  }
  return scan;
}

Workbook::Workbook() : bof_(records::substream::GLOBALS) {}

// Keeps the record types it knows and steps over the rest, so those are not there to be written
// back. Lists are appended to, so reading into a workbook that already holds records would add to
// them. The loop ends normally only at EOF, whose bytes are in the result.
std::uint64_t Workbook::Read(const std::uint8_t* stream, std::size_t available) {
  std::uint64_t pos = 0;
  for (;;) {
    const std::uint8_t* p = stream + pos;
    const std::size_t left = available - pos;
    switch (PeekType(p, left)) {
      case code::BOF: pos += bof_.Read(p, left); break;
      case code::WINDOW1: pos += window1_.Read(p, left); break;
      case code::FONT: fonts_.emplace_back(); pos += fonts_.back().Read(p, left); break;
      case code::FORMAT: formats_.emplace_back(); pos += formats_.back().Read(p, left); break;
      case code::XF: XFs_.emplace_back(); pos += XFs_.back().Read(p, left); break;
      case code::STYLE: styles_.emplace_back(); pos += styles_.back().Read(p, left); break;
      case code::BOUNDSHEET:
        boundSheets_.emplace_back();
        pos += boundSheets_.back().Read(p, left);
        break;
      case code::SST: pos += sst_.Read(p, left); break;
      case code::YEOF: return pos + SkipRecord(p, left);
      default: pos += SkipRecord(p, left); break;
    }
  }
}

namespace {

// The globals' records in stream order, for sizing and writing alike: BOF, WINDOW1, the
// FONTs, the FORMATs that are written, the XFs, STYLEs and BOUNDSHEETs, the SST and EOF.
template <class F>
void ForEachGlobalsRecord(Workbook& g, F&& f) {
  f(g.bof_);
  f(g.window1_);
  for (auto& r : g.fonts_) f(r);
  // The test for formats sits here, in the shared walk, so that sizing and writing leave out the
  // same ones; otherwise the positions of the sheets would be off.
  for (auto& r : g.formats_)
    if (r.Written()) f(r);
  for (auto& r : g.XFs_) f(r);
  for (auto& r : g.styles_) f(r);
  for (auto& r : g.boundSheets_) f(r);
  f(g.sst_);
  f(g.eof_);
}

}  // namespace

// This is also the stream offset of the first worksheet, from which the sheet and DBCELL positions
// are counted.
std::uint64_t Workbook::RecordSize() {
  std::uint64_t size = 0;
  ForEachGlobalsRecord(*this, [&](records::Record& r) { size += r.RecordSize(); });
  return size;
}

// A record that fails to encode writes nothing, so the total falls short of RecordSize().
std::uint64_t Workbook::Write(std::uint8_t* out) {
  std::uint64_t pos = 0;
  bof_.type = records::substream::GLOBALS;
  ForEachGlobalsRecord(*this, [&](records::Record& r) { pos += r.Write(out + pos); });
  return pos;
}

// Gives the same records in the same order as Workbook::Write, but to a sink. Returns the bytes
// written, or 0 on failure, when the sink may already have taken some pieces.
std::uint64_t WriteGlobals(Workbook& g, ByteSink& sink) {
  g.bof_.type = records::substream::GLOBALS;
  // The records around the shared strings are few and small: they go out in batches.
  std::vector<std::uint8_t> pending;
  std::uint64_t written = 0;
  bool ok = true;
  auto flush = [&] {
    // Once something has failed, ok stays false and nothing more goes to the sink. An empty batch
    // is not offered to it at all.
    ok = ok && (pending.empty() || sink.Put(pending.data(), pending.size()));
    pending.clear();
  };
  ForEachGlobalsRecord(g, [&](records::Record& r) {
    if (!ok) return;
    // The size is asked for before the test below because SharedTexts::WriteTo needs RecordSize to
    // have been called on the table.
    const std::uint32_t size = r.RecordSize();
    if (&r == &g.sst_) {
      // The records gathered so far must go out before the strings, which bypass the batch, or the
      // stream order would be broken.
      flush();
      ok = ok && SharedTexts::WriteTo(g.sst_, sink);
    } else {
      const std::size_t at = pending.size();
      pending.resize(at + size);
      // A record that writes another number of bytes than it announced fails the whole save: the
      // offsets stored in the other records rest on the announced sizes.
      ok = r.Write(pending.data() + at) == size;
      // The batch goes out once it reaches 64 KiB, tested after a record is added, so it can grow
      // past that by part of a record.
      if (pending.size() >= (std::size_t{64} << 10)) flush();
    }
    written += size;
  });
  flush();
  return ok ? written : 0;
}

// ---- Cell blocks --------------------------------------------------------------------------

void CellBlock::SetType(int type) {
  // Replaces whatever the block held, so pointers taken from Get before are no longer good.
  // Records of varying length are held through a shared_ptr, which keeps the variant small;
  // copying the variant then shares the record instead of duplicating it. An unknown type leaves
  // the block empty with type -1.
  switch (type) {
    case code::BLANK: record_.emplace<Blank>(); break;
    case code::BOOLERR: record_.emplace<BoolErr>(); break;
    case code::LABELSST: record_.emplace<LabelSST>(); break;
    case code::MULBLANK: record_ = std::make_shared<MulBlank>(); break;
    case code::MULRK: record_ = std::make_shared<MulRK>(); break;
    case code::NUMBER: record_.emplace<Number>(); break;
    case code::RK: record_.emplace<RK>(); break;
    case code::FORMULA: record_ = std::make_shared<Formula>(); break;
    default: record_.emplace<std::monostate>(); type = -1; break;
  }
  type_ = type;
}

// Null for an empty block. A record stored in place lives inside the block, so the pointer does
// not survive a move of the block, such as when the vector holding it grows.
records::Record* CellBlock::Get() {
  return std::visit(
      [](auto& r) -> records::Record* {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return nullptr;
        else if constexpr (IsShared<T>::value)
          return r.get();
        else
          return &r;
      },
      record_);
}

// An empty block answers 0, which cannot be told from a cell in row 0.
std::uint16_t CellBlock::RowIndex() const {
  return std::visit(
      [](const auto& r) -> std::uint16_t {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return 0;
        else if constexpr (IsShared<T>::value)
          return r->rowIndex;
        else
          return r.rowIndex;
      },
      record_);
}

// The type must be set first, as it creates the record that then reads itself. A type without a
// class is stepped over and leaves an empty block, which later writes nothing and has size 0.
std::uint32_t CellBlock::Read(const std::uint8_t* stream, std::size_t available) {
  SetType(PeekType(stream, available));
  records::Record* r = Get();
  return r != nullptr ? r->Read(stream, available) : SkipRecord(stream, available);
}

// Records stored in place are put out by their fixed layout, without a call to the record's own
// Write; the shared ones encode themselves.
std::uint32_t CellBlock::Write(std::uint8_t* out) {
  return std::visit(
      [out](auto& r) -> std::uint32_t {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (IsShared<T>::value) {
          return r->Write(out);
        } else {
          using L = typename layout::Of<T>::type;
          layout::PutRecord<L>(out, r);
          return layout::kRecordSize<L>;
        }
      },
      record_);
}

// Must agree with Write for each alternative. The size of a record stored in place is known at
// compile time, while a shared one has to be asked, since its length varies.
std::uint32_t CellBlock::RecordSize() {
  return std::visit(
      [](auto& r) -> std::uint32_t {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return 0;
        else if constexpr (IsShared<T>::value)
          return r->RecordSize();
        else
          return layout::kRecordSize<typename layout::Of<T>::type>;
      },
      record_);
}

// ---- Row blocks and the cell table --------------------------------------------------------

namespace {

// Where the reader leaves cell records when the caller takes them from the stream itself:
// the spans of consecutive cell records, as start and end offsets.
struct CellSink {
  // Offsets are counted from here, the start of the whole stream, not from the substream being
  // read.
  const std::uint8_t* base;
  // A flat list of pairs: two spans are stored as start, end, start, end.
  std::vector<std::uint32_t>* spans;
  CellExtent* extent;  // null when not wanted
  CellRuns* runs;      // told of each run as it is found; null when not wanted
};

// Widens the extent by one cell record. Blank records return without counting, so they do not
// stretch the used area.
void Extend(CellExtent& e, const std::uint8_t* p) {
  const std::uint16_t type = get16(p);
  const std::size_t size = get16(p + 2);
  // With at least 6 bytes of data, the row, the first column and the field 2 bytes before the end
  // all lie inside the record.
  if (size < 6) throw FormatError("cell record too short");
  const std::uint8_t* data = p + 4;
  int row, column;
  switch (type) {
    case code::NUMBER: case code::BOOLERR: case code::RK: case code::LABELSST: case code::FORMULA:
    case code::LABEL: case code::RSTRING:
      row = get16(data);
      column = get16(data + 2);
      break;
    case code::MULRK:
      row = get16(data);
      column = get16(data + size - 2);
      e.cells += (size - 6) / 6;
      break;
    default: return;
  }
  ++e.cells;
  e.maxRow = std::max(e.maxRow, row);
  e.maxColumn = std::max(e.maxColumn, column);
}

// The bytes of the run of cell records at `p` that have a fixed place for their cell and no
// CONTINUE after them, each counted into `extent` (if any) as Extend would; 0 when the first
// record is not one.
std::size_t SimpleCellRun(const std::uint8_t* p, std::size_t left, CellExtent* extent) {
  // Two 18-byte NUMBER records followed by a FORMULA give 36; starting at the FORMULA itself gives
  // 0, and the caller then takes that record on its own.
  std::size_t pos = 0;
  while (left - pos >= 4) {
    const std::uint8_t* q = p + pos;
    const std::uint16_t type = get16(q);
    const std::size_t size = get16(q + 2);
    int counted;  // cells it names: 0 for the blank records
    switch (type) {
      case code::NUMBER: case code::RK: case code::LABELSST: case code::BOOLERR:
        counted = 1;
        break;
      case code::MULRK:
        counted = 2;
        break;
      case code::BLANK: case code::MULBLANK:
        counted = 0;
        break;
      default: return pos;
    }
    // The extent is touched only after this check and the next have passed. A record that ends the
    // run is therefore not counted here, and the caller can pass it to Extend without counting it
    // twice.
    if (size < 6 || size > left - pos - 4) return pos;
    const std::size_t next = pos + 4 + size;
    // A record with a CONTINUE after it is left out of the run, which ends before it, so that the
    // caller handles it together with its continuation.
    if (left - next >= 4 && get16(p + next) == code::CONTINUE) return pos;
    if (counted != 0 && extent != nullptr) {
      // A MULRK's cells end at the last column field.
      const std::uint8_t* data = q + 4;
      extent->cells += counted == 1 ? 1 : (size - 6) / 6 + 1;
      extent->maxRow = std::max<int>(extent->maxRow, get16(data));
      extent->maxColumn = std::max<int>(extent->maxColumn, get16(counted == 1 ? data + 2 : data + size - 2));
    }
    pos = next;
  }
  return pos;
}

}  // namespace

// A FORMULA takes along the records that belong to it: first at most one array, shared formula or
// table record, then at most one STRING with its text result. The two tests must run in this
// order, since the STRING comes last.
std::uint32_t SkipCellRecords(const std::uint8_t* p, std::size_t left) {
  const std::uint16_t type = PeekType(p, left);
  std::size_t pos = SkipRecord(p, left);
  if (type != code::FORMULA) return static_cast<std::uint32_t>(pos);
  if (left - pos >= 4) {
    const std::uint16_t next = get16(p + pos);
    if (next == code::ARRAY || next == code::SHRFMLA || next == code::SHRFMLA1 ||
        next == code::TABLE)
      pos += SkipRecord(p + pos, left - pos);
  }
  if (left - pos >= 4 && get16(p + pos) == code::STRING) pos += SkipRecord(p + pos, left - pos);
  return static_cast<std::uint32_t>(pos);
}

namespace {

// Reads up to and including the DBCELL, or up to a worksheet record that ends the block, and
// returns the bytes taken. Without a sink the records are kept in the block; with one, only the
// offsets of the cells are handed on.
std::uint64_t ReadRowBlock(Worksheet::CellTable::RowBlock& block, const std::uint8_t* stream,
                           std::size_t available, const CellSink* sink) {
  auto& rows_ = block.rows_;
  auto& cellBlocks_ = block.cellBlocks_;
  auto& dbcell_ = block.dbcell_;
  std::uint64_t pos = 0;
  for (;;) {
    if (available - pos < 4) return pos;  // the stream ends inside the block
    const std::uint8_t* p = stream + pos;
    const std::size_t left = available - pos;
    const std::uint16_t type = PeekType(p, left);
    if (type == code::DBCELL) {
      if (sink == nullptr) return pos + dbcell_.Read(p, left);
      // Cells built straight from the bytes take nothing from the ROW and DBCELL records:
      // they are read, as every record is, and not kept.
      std::remove_reference_t<decltype(dbcell_)> passed;
      return pos + passed.Read(p, left);
    }
    if (type == code::ROW) {
      if (sink == nullptr) {
        rows_.emplace_back();
        pos += rows_.back().Read(p, left);
      } else {
        records::Row passed;
        pos += passed.Read(p, left);
      }
    } else if (IsCellRecord(type)) {
      if (sink != nullptr) {
        // The offset is taken from the stream's base so that the caller can find the cell again
        // without knowing which block or sheet it was in.
        const auto at = static_cast<std::uint32_t>(p - sink->base);
        // A run of cell records that stand alone, measured in one go; anything else (a
        // FORMULA with what it carries, a record continued or cut short) one at a time.
        std::size_t length = SimpleCellRun(p, left, sink->extent);
        if (length == 0) {
          length = SkipCell(p, left);
          if (sink->extent != nullptr) Extend(*sink->extent, p);
        }
        auto& spans = *sink->spans;
        const auto end = static_cast<std::uint32_t>(at + length);
        if (sink->runs != nullptr) sink->runs->Found(at, end);
        // A run that starts where the last span ended extends it: with spans 100, 136 a run from
        // 136 to 154 leaves 100, 154. A ROW record in between leaves a gap and so starts a new
        // span.
        if (!spans.empty() && spans.back() == at)
          spans.back() = end;
        else
          spans.insert(spans.end(), {at, end});
        pos += length;
      } else if (type == code::LABEL || type == code::RSTRING) {
        // The record model has no class for in-record texts: the cell loader reads them.
        pos += SkipRecord(p, left);
      } else {
        cellBlocks_.emplace_back();
        pos += cellBlocks_.back().Read(p, left);
      }
    } else if (type == code::YEOF) {
      pos += SkipRecord(p, left);
      // EOF inside a block ends the whole worksheet, so it is thrown past the cell table to
      // ReadWorksheet. The count includes the EOF record itself.
      throw EXCEPTION_YEOF{static_cast<std::int32_t>(pos)};
    } else if (EndsRowBlock(type)) {
      // The record is not consumed: ReadWorksheet must still read it into its own place.
      return pos;
    } else {
      pos += SkipRecord(p, left);
    }
  }
}

std::uint64_t ReadCellTable(Worksheet::CellTable& table, const std::uint8_t* stream,
                            std::size_t available, const CellSink* sink) {
  std::uint64_t pos = 0;
  try {
    while (available - pos >= 4) {
      const std::uint16_t type = PeekType(stream + pos, available - pos);
      // Each block therefore begins with a ROW or cell record, which ReadRowBlock consumes, so
      // every turn of the loop moves forward.
      if (type != code::ROW && !IsCellRecord(type)) break;
      if (sink != nullptr) {
        // Nothing of the block is kept (above): its records go straight to the sink.
        Worksheet::CellTable::RowBlock passed;
        pos += ReadRowBlock(passed, stream + pos, available - pos, sink);
        continue;
      }
      table.rowBlocks_.emplace_back();
      pos += ReadRowBlock(table.rowBlocks_.back(), stream + pos, available - pos, sink);
    }
  } catch (const EXCEPTION_YEOF& e) {
    // The count thrown is relative to its block, so the blocks before it are added: 500 bytes of
    // earlier blocks and a count of 40 give 540 from the start of the table.
    throw EXCEPTION_YEOF{static_cast<std::int32_t>(pos + static_cast<std::uint64_t>(e.count))};
  }
  return pos;
}

std::uint64_t ReadWorksheet(Worksheet& sheet, const std::uint8_t* stream, std::size_t available,
                            const CellSink* sink);

}  // namespace

// Keeps the records. When the stream has an EOF before the block is over, EXCEPTION_YEOF reaches
// the caller.
std::uint64_t Worksheet::CellTable::RowBlock::Read(const std::uint8_t* stream,
                                                  std::size_t available) {
  return ReadRowBlock(*this, stream, available, nullptr);
}

std::uint64_t Worksheet::CellTable::RowBlock::RowSize() {
  std::uint64_t size = 0;
  for (Row& r : rows_) size += r.RecordSize();
  return size;
}

std::uint64_t Worksheet::CellTable::RowBlock::CellSize() {
  std::uint64_t size = 0;
  for (auto& c : cellBlocks_) size += c.RecordSize();
  return size;
}

std::uint64_t Worksheet::CellTable::RowBlock::RecordSize() {
  return RowSize() + CellSize() + dbcell_.RecordSize();
}

// The rows, then the cells, then the DBCELL: AdjustRowBlockOffsets computes its distances for this
// order. A DBCELL is written even if the block was read without one.
std::uint64_t Worksheet::CellTable::RowBlock::Write(std::uint8_t* out) {
  std::uint64_t pos = 0;
  for (Row& r : rows_) pos += r.Write(out + pos);
  for (auto& c : cellBlocks_) pos += c.Write(out + pos);
  pos += dbcell_.Write(out + pos);
  return pos;
}

std::uint64_t Worksheet::CellTable::Read(const std::uint8_t* stream, std::size_t available) {
  return ReadCellTable(*this, stream, available, nullptr);
}

std::uint64_t Worksheet::CellTable::RecordSize() {
  std::uint64_t size = 0;
  for (RowBlock& b : rowBlocks_) size += b.RecordSize();
  return size;
}

std::uint64_t Worksheet::CellTable::Write(std::uint8_t* out) {
  std::uint64_t pos = 0;
  for (RowBlock& b : rowBlocks_) pos += b.Write(out + pos);
  return pos;
}

// ---- Worksheets ---------------------------------------------------------------------------

std::uint64_t Worksheet::MergedCells::RecordSize() const {
  return records::MergedCellsSize(size());
}

std::uint64_t Worksheet::MergedCells::Write(std::uint8_t* out) const {
  return records::WriteMergedCells(out, *this);
}

Worksheet::Worksheet() : bof_(records::substream::WORKSHEET) {}

std::uint64_t Worksheet::Read(const std::uint8_t* stream, std::size_t available) {
  return ReadWorksheet(*this, stream, available, nullptr);
}

namespace {

// Reads from the BOF to the matching EOF and returns the bytes taken. With a sink the cell table
// stays empty and the other records are kept as usual.
std::uint64_t ReadWorksheet(Worksheet& sheet, const std::uint8_t* stream, std::size_t available,
                            const CellSink* sink) {
  auto& bof_ = sheet.bof_;
  auto& index_ = sheet.index_;
  auto& dimensions_ = sheet.dimensions_;
  auto& window2_ = sheet.window2_;
  auto& colinfos_ = sheet.colinfos_;
  auto& mergedCells_ = sheet.mergedCells_;
  auto& cellTable_ = sheet.cellTable_;
  std::uint64_t pos = 0;
  // Room for the blocks is set aside only when they will be kept; with a sink none are added.
  if (sink == nullptr) cellTable_.rowBlocks_.reserve(1000);
  mergedCells_.reserve(1000);
  bool first = true;
  for (;;) {
    const std::uint8_t* p = stream + pos;
    const std::size_t left = available - pos;
    const std::uint16_t type = PeekType(p, left);
    if (type == code::BOF) {
      // An embedded chart's substream sits inside the worksheet's; skip it whole.
      pos += first ? bof_.Read(p, left) : SkipSubstream(p, left);
    } else if (type == code::YEOF) {
      return pos + SkipRecord(p, left);
    } else if (type == code::INDEX) {
      pos += index_.Read(p, left);
    } else if (type == code::DIMENSIONS) {
      pos += dimensions_.Read(p, left);
    } else if (type == code::WINDOW2) {
      pos += window2_.Read(p, left);
    } else if (type == code::COLINFO) {
      pos += colinfos_.Read(p, left);
    } else if (type == code::MERGEDCELLS) {
      // Takes a whole run of MERGEDCELLS records at once, and a later run is appended to the same
      // list.
      pos += records::ReadMergedCells(p, left, mergedCells_);
    } else if (type == code::ROW || IsCellRecord(type)) {
      try {
        pos += ReadCellTable(cellTable_, p, left, sink);
      } catch (const EXCEPTION_YEOF& e) {
        // The cell table met the sheet's EOF, so this is the normal end of such a sheet and not an
        // error; the count already covers the EOF.
        return pos + static_cast<std::uint64_t>(e.count);
      }
    } else {
      pos += SkipRecord(p, left);
    }
    first = false;
  }
}

}  // namespace

namespace {

// A worksheet's records before its cell table (BOF, INDEX, the COLINFOs, DIMENSIONS) and after
// it (WINDOW2, the MERGEDCELLS, EOF), in stream order, for sizing and writing alike.
template <class F>
void ForEachHeadRecord(Worksheet& w, F&& f) {
  f(w.bof_);
  f(w.index_);
  f(w.colinfos_);
  f(w.dimensions_);
}
template <class F>
void ForEachTailRecord(Worksheet& w, F&& f) {
  f(w.window2_);
  f(w.mergedCells_);
  f(w.eof_);
}

// The walks take the visitor by reference, so the sum stays in the caller's object. The merged
// areas are a plain list and not a Record, hence the second overload here and in Writer.
struct Sizer {
  std::uint64_t size = 0;
  void operator()(records::Record& r) { size += r.RecordSize(); }
  void operator()(const Worksheet::MergedCells& m) { size += m.RecordSize(); }
};

struct Writer {
  std::uint8_t* out;
  std::uint64_t pos = 0;
  void operator()(records::Record& r) { pos += r.Write(out + pos); }
  void operator()(const Worksheet::MergedCells& m) { pos += m.Write(out + pos); }
};

}  // namespace

// Includes the INDEX record, whose size depends on its number of positions; changing that number
// moves the cell table and all that follows it.
std::uint64_t Worksheet::HeadSize() {
  Sizer sizer;
  ForEachHeadRecord(*this, sizer);
  return sizer.size;
}

std::uint64_t Worksheet::TailSize() {
  Sizer sizer;
  ForEachTailRecord(*this, sizer);
  return sizer.size;
}

std::uint64_t Worksheet::RecordSize() { return HeadSize() + cellTable_.RecordSize() + TailSize(); }

std::uint64_t Worksheet::WriteHead(std::uint8_t* out) {
  // The type is set again because reading may have replaced the one given by the constructor.
  bof_.type = records::substream::WORKSHEET;
  Writer writer{out};
  ForEachHeadRecord(*this, writer);
  return writer.pos;
}

std::uint64_t Worksheet::WriteTail(std::uint8_t* out) {
  Writer writer{out};
  ForEachTailRecord(*this, writer);
  return writer.pos;
}

std::uint64_t Worksheet::Write(std::uint8_t* out) {
  std::uint64_t pos = WriteHead(out);
  pos += cellTable_.Write(out + pos);
  pos += WriteTail(out + pos);
  return pos;
}

// ---- The whole stream ---------------------------------------------------------------------

std::uint64_t ReadSubstream(const std::uint8_t* data, std::uint64_t size, std::uint64_t at,
                            const std::uint8_t* base, Workbook& globals,
                            std::vector<Worksheet>& sheets,
                            std::vector<std::uint32_t>& sheetPositions,
                            std::vector<std::vector<std::uint32_t>>* cellOffsets,
                            std::vector<CellExtent>* extents, CellRuns* runs) {
  // The BOF is read here only to choose a reader; the chosen one starts again from the same byte.
  const std::size_t left = static_cast<std::size_t>(size);
  records::BOF bof;
  bof.Read(data, left);
  if (bof.type == records::substream::GLOBALS) return globals.Read(data, left);
  // Other kinds, such as a chart sheet, are passed over and get no entry in sheets, which is why
  // AlignBoundSheets is needed afterwards.
  if (bof.type != records::substream::WORKSHEET) return SkipSubstream(data, left);
  sheetPositions.push_back(static_cast<std::uint32_t>(at));
  sheets.emplace_back();
  // Without cellOffsets the cells go into the record model, and extents and runs are not used.
  if (cellOffsets == nullptr) return sheets.back().Read(data, left);
  cellOffsets->emplace_back();
  CellExtent* extent = nullptr;
  // The sink's pointers lead into vectors that grow with the next sheet, so they hold only for
  // this call.
  if (extents != nullptr) extent = &extents->emplace_back();
  const CellSink sink{base, &cellOffsets->back(), extent, runs};
  return ReadWorksheet(sheets.back(), data, left, &sink);
}

// Makes entry i of the BOUNDSHEET list belong to worksheet i, as the position updates below pair
// them by index. Equal counts are taken as matching already.
void AlignBoundSheets(Workbook& globals, const std::vector<Worksheet>& sheets,
                      const std::vector<std::uint32_t>& sheetPositions) {
  auto& bound = globals.boundSheets_;
  if (bound.size() == sheets.size()) return;
  std::set<std::uint32_t> at(sheetPositions.begin(), sheetPositions.end());
  std::vector<Workbook::BoundSheet> kept;
  // Keeps the entries whose position is that of a worksheet that was read: three entries, one of
  // them for a chart sheet, leave two for two worksheets.
  for (auto& b : bound)
    if (at.count(b.bofPosition)) kept.push_back(b);
  // The filtered list is used only if it fits exactly. Otherwise the original is cut or filled up,
  // and with one entry for three sheets the new ones are named Sheet2 and Sheet3.
  if (kept.size() == sheets.size()) {
    bound.swap(kept);
    return;
  }
  bound.resize(std::min(bound.size(), sheets.size()));
  while (bound.size() < sheets.size()) {
    bound.emplace_back();
    std::string name = "Sheet" + std::to_string(bound.size());
    bound.back().name.Set(name.c_str());
  }
}

// Reads substreams one after another until something other than a BOF follows, and returns the
// bytes taken; 0 means that the data does not start with a BOF.
std::uint64_t ReadStream(const std::uint8_t* data, std::uint64_t size, Workbook& globals,
                         std::vector<Worksheet>& sheets,
                         std::vector<std::vector<std::uint32_t>>* cellOffsets,
                         std::vector<CellExtent>* extents) {
  if (size < 4 || PeekType(data, static_cast<std::size_t>(size)) != code::BOF) return 0;
  std::uint64_t pos = 0;
  std::vector<std::uint32_t> sheetPositions;
  while (size - pos >= 4 && PeekType(data + pos, size - pos) == code::BOF)
    pos += ReadSubstream(data + pos, size - pos, pos, data, globals, sheets, sheetPositions,
                         cellOffsets, extents);
  // Has to wait until all substreams are read, since it compares the BOUNDSHEET positions with
  // those of all the worksheets found.
  AlignBoundSheets(globals, sheets, sheetPositions);
  return pos;
}

// Fills in the DBCELL's distances from the sizes of the block's records and returns the size of
// the rows and cells without the DBCELL. The number of entries is left alone, so the record sizes
// already summed stay valid.
std::uint64_t AdjustRowBlockOffsets(Worksheet::CellTable::RowBlock& block) {
  const std::uint64_t rowSize = block.RowSize();
  auto& entries = block.dbcell_.offsets;
  if (!entries.empty()) entries[0] = static_cast<std::uint16_t>(rowSize - 20);
  // The entry of each later row: the size of the cell records before that row's first
  // cell, counted from where the previous row's count stopped.
  const std::size_t rows = std::min(entries.size(), block.rows_.size());
  std::uint64_t cellSize = 0, sum = 0;
  std::size_t r = 1, pending = 0;
  for (auto& cell : block.cellBlocks_) {
    const std::uint16_t row = cell.RowIndex();
    // With rows 5, 6 and 7, two 18-byte cells in row 5 and one in each of the others, entry 1
    // becomes 36 and entry 2 becomes 18. A loop is needed because a row may have no cells: if row
    // 6 were empty, the first cell of row 7 would set entry 1 to 36 and entry 2 to 0.
    while (r < rows && row >= block.rows_[r].rowIndex) {
      entries[r++] = static_cast<std::uint16_t>(sum);
      sum = 0;
      pending = 0;
    }
    const std::uint32_t size = cell.RecordSize();
    cellSize += size;
    sum += size;
    ++pending;
  }
  // The cells ran out before row r was reached, so its entry gets what has gathered since the last
  // one. After the loop pending is 0 only if the block has no cells.
  if (r < rows && pending > 0) entries[r] = static_cast<std::uint16_t>(sum);
  const std::uint64_t blockSize = rowSize + cellSize;
  // The distance from the DBCELL back to the block's first ROW, which is all that is written
  // before it.
  block.dbcell_.firstRowOffset = static_cast<std::uint32_t>(blockSize);
  return blockSize;
}

namespace {

// Stores the DBCELL offsets of one worksheet that begins at stream offset `start` and returns
// the worksheet's size; every record's size is taken once.
std::uint64_t AdjustSheetDBCells(Worksheet& sheet, std::uint64_t start) {
  std::uint64_t p = start + sheet.HeadSize();
  auto& blocks = sheet.cellTable_.rowBlocks_;
  auto& positions = sheet.index_.dbcellPositions;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    auto& block = blocks[k];
    p += AdjustRowBlockOffsets(block);
    // At this point p is the stream offset of the block's DBCELL: a sheet at 1000 with a head of
    // 200 bytes and 300 bytes of rows and cells gives 1500. Blocks beyond the INDEX's entries get
    // no position.
    if (k < positions.size()) positions[k] = static_cast<std::uint32_t>(p);
    p += block.dbcell_.RecordSize();
  }
  p += sheet.TailSize();
  return p - start;
}

}  // namespace

// Sheets follow the globals without a gap: with globals of 1000 bytes and a first sheet of 600,
// the positions are 1000 and 1600. Call it after the last change that alters a record's size and
// before the globals are written.
void AdjustBoundSheetBOFPositions(Workbook& globals, std::vector<Worksheet>& sheets) {
  std::uint64_t offset = globals.RecordSize();
  for (std::size_t i = 0; i < sheets.size() && i < globals.boundSheets_.size(); ++i) {
    globals.boundSheets_[i].bofPosition = static_cast<std::uint32_t>(offset);
    offset += sheets[i].RecordSize();
  }
}

// Starts from the same offset and follows the same sheet order as the BOF positions, so both
// describe the stream that WriteStream produces.
void AdjustDBCellPositions(Workbook& globals, std::vector<Worksheet>& sheets) {
  std::uint64_t offset = globals.RecordSize();
  for (Worksheet& sheet : sheets) offset += AdjustSheetDBCells(sheet, offset);
}

// Writes the positions as they stand, so both adjusting functions have to run first. No size is
// passed in: the buffer must have room for the RecordSize of the globals and of all sheets
// together.
std::uint64_t WriteStream(std::uint8_t* out, Workbook& globals, std::vector<Worksheet>& sheets) {
  std::uint64_t pos = globals.Write(out);
  for (Worksheet& s : sheets) pos += s.Write(out + pos);
  return pos;
}

}  // namespace YExcel
