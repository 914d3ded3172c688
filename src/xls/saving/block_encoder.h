// One row block of a worksheet as bytes: its ROW records, its cell records and the DBCELL
// record that indexes them. The workbook writer hands it the records of a block, first every
// ROW record, then the cells in row order; the encoder either only counts their bytes (the
// sizing pass of a save) or also keeps them for the stream.
#pragma once

#include <tessel/xls_records.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xls/records/cell_layouts.h"
#include "xls/saving/byte_sink.h"

namespace YExcel {

class BlockEncoder {
public:
  explicit BlockEncoder(bool measureOnly) : measureOnly_(measureOnly) {}

  void Clear() {
    rowCount_ = 0;
    rowBytes_.clear();
    cellSize_ = 0;
    rowStarts_.clear();
    lastRow_ = -1;
    failed_ = false;
  }
  bool Empty() const { return rowCount_ == 0; }

  void Row(records::Row& row) {
    ++rowCount_;
    if (measureOnly_) return;
    const std::size_t at = rowBytes_.size();
    const std::uint32_t size = row.RecordSize();
    rowBytes_.resize(at + size);
    if (row.Write(rowBytes_.data() + at) != size) failed_ = true;
  }

  // A fixed-size cell record of layout L (cell_layouts.h) with the given fields.
  template <class L, class Fields>
  void Fixed(int row, const Fields& fields) {
    std::uint8_t* out = Grow(row, layout::kRecordSize<L>);
    if (out != nullptr) layout::PutRecord<L>(out, fields);
  }

  // A MULRK record of `count` cells of `row` from `firstColumn` (2 to 256 cells, so that it
  // needs no CONTINUE); entry(i, out) puts the i-th cell's XF index and RK value (6 bytes) at
  // `out`. The sizing pass only counts the record, without asking for its entries.
  template <class Entry>
  void MulRK(int row, int firstColumn, int count, const Entry& entry) {
    const std::uint32_t data = 6 + 6 * static_cast<std::uint32_t>(count);
    std::uint8_t* out = Grow(row, 4 + data);
    if (out == nullptr) return;
    put16(out, records::code::MULRK);
    put16(out + 2, static_cast<std::uint16_t>(data));
    put16(out + 4, static_cast<std::uint16_t>(row));
    put16(out + 6, static_cast<std::uint16_t>(firstColumn));
    std::uint8_t* p = out + 8;
    for (int i = 0; i < count; ++i, p += 6) entry(i, p);
    put16(p, static_cast<std::uint16_t>(firstColumn + count - 1));
  }

  // FORMULA (with its attached and STRING records).
  void Variable(int row, records::Record& record) {
    const std::uint32_t size = record.RecordSize();
    std::uint8_t* out = Grow(row, size);
    if (out != nullptr && record.Write(out) != size) failed_ = true;
  }

  // The ROW and cell records' bytes, which the DBCELL record follows.
  std::uint64_t BodySize() const { return std::uint64_t{20} * rowCount_ + cellSize_; }

  // The DBCELL record: the offset back to the first ROW record, then for each row the offset
  // of its first cell from the previous row's first cell (the first from the second ROW
  // record's start, that is the size of the later ROW records).
  records::DBCell& DBCell() {
    dbcell_.firstRowOffset = static_cast<std::uint32_t>(BodySize());
    dbcell_.offsets.assign(rowCount_, 0);
    if (rowCount_ > 0) dbcell_.offsets[0] = static_cast<std::uint16_t>(20 * (rowCount_ - 1));
    for (std::size_t i = 1; i < rowCount_ && i < rowStarts_.size(); ++i)
      dbcell_.offsets[i] = static_cast<std::uint16_t>(rowStarts_[i] - rowStarts_[i - 1]);
    return dbcell_;
  }

  // The whole block into `sink`; only for an encoder that keeps the bytes.
  bool Write(ByteSink& sink) {
    records::DBCell& db = DBCell();
    dbBytes_.resize(db.RecordSize());
    if (failed_ || db.Write(dbBytes_.data()) != dbBytes_.size()) return false;
    return sink.Put(rowBytes_.data(), rowBytes_.size()) && sink.Put(cells_.data(), static_cast<std::size_t>(cellSize_)) &&
           sink.Put(dbBytes_.data(), dbBytes_.size());
  }

private:
  // Room for `size` more bytes of cell records of `row`; null when only counting.
  std::uint8_t* Grow(int row, std::uint32_t size) {
    if (row != lastRow_) {
      rowStarts_.push_back(cellSize_);
      lastRow_ = row;
    }
    const std::size_t at = static_cast<std::size_t>(cellSize_);
    cellSize_ += size;
    if (measureOnly_) return nullptr;
    // The buffer only grows; what of it is in use is cellSize_.
    if (cells_.size() < cellSize_)
      cells_.resize(std::max<std::size_t>(static_cast<std::size_t>(cellSize_), 2 * cells_.size()));
    return cells_.data() + at;
  }

  const bool measureOnly_;
  std::size_t rowCount_ = 0;
  std::vector<std::uint8_t> rowBytes_, cells_, dbBytes_;
  std::uint64_t cellSize_ = 0;
  std::vector<std::uint64_t> rowStarts_;  // where each row's cells begin among the cells
  int lastRow_ = -1;
  bool failed_ = false;  // a record did not encode to its size
  records::DBCell dbcell_;
};

}  // namespace YExcel
