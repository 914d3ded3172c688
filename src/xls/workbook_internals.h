// How the workbook's loading and saving reach the private state of the workbook and its
// sheets: the one friend of BasicExcel and BasicExcelWorksheet inside the library.
//
// Loading:  bytes -> ReadStream (record model, cell records left in the stream)
//                 -> FillCells per sheet, from a SheetSource
// Saving:   sheets -> PlanSave (records around the cells, shared strings, sizes, offsets)
//                  -> WriteSave (the stream, a row block at a time, into a ByteSink)
#pragma once

#include <tessel/basic_excel.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/storage.h"
#include "xls/records/stream.h"

namespace YExcel {

class ByteSink;

// A workbook as its sheets see it: null once the workbook is destroyed.
struct WorkbookLink {
  BasicExcel* book;
};

// A sheet's cells built while its records were first read, for the shape of grid that its
// DIMENSIONS record promised (rows, columns, whether its rows are stored whole): the sheet
// takes them when its records give that same shape, else they are dropped and built again.
struct EarlyCells {
  std::unique_ptr<CellGrid> grid;
  int rows = 0, columns = 0;
  bool dense = false;
};

// What a sheet's cells are built from: the cell records that the reader left in the loaded
// stream (their spans, and the extent it took of them), or else the cell table of the
// sheet's record model. The merged areas come from the record model in both cases.
struct SheetSource {
  Worksheet* records = nullptr;
  const std::uint8_t* stream = nullptr;
  std::size_t size = 0;
  const std::vector<std::uint32_t>* spans = nullptr;
  CellExtent extent;
  // The shared strings' blocks were made by this load and are seen by no other thread yet:
  // their counts need no atomic updates.
  bool freshTexts = false;
  EarlyCells* early = nullptr;  // taken (or dropped) by FillCells
};

class StreamFill;

struct WorkbookInternals {
  static std::vector<std::shared_ptr<BasicExcelWorksheet>>& Sheets(BasicExcel& book) {
    return book.yesheets_;
  }
  static CellGrid* Grid(BasicExcelWorksheet& sheet) { return sheet.grid_.get(); }
  // The workbook's link, made on first use.
  static std::shared_ptr<WorkbookLink> Link(BasicExcel& book) {
    if (!book.link_) book.link_ = std::make_shared<WorkbookLink>(WorkbookLink{&book});
    return book.link_;
  }
  static Worksheet::ColInfos& ColInfos(BasicExcelWorksheet& sheet) { return sheet.colInfos_; }

  static std::uint64_t Generation(const BasicExcel& book) { return book.generation_; }
  // A new generation for a workbook whose globals were replaced.
  static void Renew(BasicExcel& book);

  // Replaces the workbook's content with the parsed stream; false, and no sheets, when the
  // stream is malformed or memory runs out. Without a fill the whole stream is in place;
  // with one, its bytes are asked of it, and `scanned` says what DecodeGlobalsSST found
  // (the SST decoded into `sst`, the globals in place up to their end).
  static bool Parse(BasicExcel& book, const std::uint8_t* data, std::uint64_t size,
                    StreamFill* fill = nullptr, records::SharedStringTable* sst = nullptr,
                    const GlobalsScan* scanned = nullptr);
  // A workbook of no sheets and fresh globals, of a new generation.
  static void Empty(BasicExcel& book);
  // Replaces the workbook's content with what `stream` (a "Workbook" stream, at its start)
  // holds, read in order; None, or why it could not (the workbook then has no sheets). The
  // workbook's file is its caller's business.
  static FileError LoadStream(BasicExcel& book, IStream* stream);
  // Replaces the sheet's cells with those of `source`. Throws FormatError for a malformed
  // record.
  static void FillCells(BasicExcelWorksheet& sheet, const SheetSource& source);
  // The whole stream into `sink`; false when it could not be made or stored.
  static bool Save(BasicExcel& book, ByteSink& sink);
  // The whole stream into a new "Workbook" stream of `storage`, both committed; the first
  // failing result (workbook_file.cpp).
  static HRESULT WriteStream(BasicExcel& book, IStorage* storage);
};

}  // namespace YExcel
