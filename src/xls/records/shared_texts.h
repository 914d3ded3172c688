// The shared-string table's strings as the cells' text blocks: the loader gives cells the
// table's own blocks, and saving numbers the cells' blocks into the table, without a copy of
// any string either way.
#pragma once

#include <tessel/xls_records.h>

#include <cstddef>
#include <cstdint>

#include "xls/cells/cell_text.h"

namespace YExcel {

class ByteSink;
class StreamFill;

struct SharedTexts {
  using Table = records::SharedStringTable;

  static CellText* Text(const Table& t, std::size_t i) { return t.Block(i); }
  // The form of a cell that shows string i.
  static TextForm Form(const Table& t, std::size_t i) {
    return static_cast<TextForm>(t.kinds_[i] & Table::kFormBits);
  }
  // A zero unit inside: a cell shows only the text before it, in a block of its own.
  static bool HasZero(const Table& t, std::size_t i) { return (t.kinds_[i] & Table::kZero) != 0; }

  // Appends a cell's text (of no zero unit, in `form`, not kWcharText) as the next string,
  // with one more reference to its block; cut at 32767 characters as Add cuts.
  static std::uint32_t Add(Table& t, CellText* text, TextForm form);

  // Decodes the SST record whose header is at `at` of the stream (with its CONTINUE records),
  // asking `fill` for the bytes as it goes when there is one; returns the bytes it takes.
  // Throws FormatError as reading any record does.
  static std::uint64_t Decode(Table& t, const std::uint8_t* stream, std::uint64_t size,
                              std::uint64_t at, StreamFill* fill);
  // The record at `at` was decoded into `t`: reading the stream there takes it as it is.
  static void MarkDecoded(Table& t, const std::uint8_t* at);

  // The SST record and its CONTINUE records into `sink`, as Write would give them, through a
  // small buffer; RecordSize must have been called. False when the sink refuses a piece.
  static bool WriteTo(Table& t, ByteSink& sink);
};

}  // namespace YExcel
