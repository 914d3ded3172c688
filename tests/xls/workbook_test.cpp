// BasicExcel: new workbooks, sheets and their two name kinds, the stream a save produces, and
// workbooks read back by xlrd.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/storage.h"
#include "support/peer.h"
#include "xls/records/stream.h"
#include "xls_test_util.h"

using namespace xls_test;
using namespace YExcel;

namespace {

std::vector<std::string> names(BasicExcel& book) {
  std::vector<std::string> out;
  for (int i = 0; i < book.GetTotalWorkSheets(); ++i) {
    const char* n = book.GetAnsiSheetName(i);
    out.push_back(n != nullptr ? n : "<wide>");
  }
  return out;
}

TEST(NewWorkbook, SheetCountAndNames) {
  struct Case {
    int count;
    std::vector<std::string> names;
  } cases[] = {{0, {"Sheet1"}}, {1, {"Sheet1"}}, {3, {"Sheet1", "Sheet2", "Sheet3"}}};
  for (const Case& c : cases) {
    BasicExcel book;
    book.New(c.count);
    EXPECT_EQ(c.names, names(book)) << c.count;
  }
}

// The stream of New(1), record by record.
TEST(NewWorkbook, FreshWorkbookStreamIs786Bytes) {
  BasicExcel book;
  book.New(1);
  Bytes s = stream_of(book);
  ASSERT_EQ(786u, s.size());
  auto recs = walk(s);
  std::vector<std::uint16_t> types;
  for (auto& r : recs) types.push_back(r.type);
  std::vector<std::uint16_t> expected{0x0809, 0x003D, 0x0031};
  expected.insert(expected.end(), 21, 0x00E0);
  expected.insert(expected.end(), 6, 0x0293);
  for (std::uint16_t t : {0x0085, 0x00FC, 0x000A, 0x0809, 0x020B, 0x0200, 0x0208, 0x0201, 0x00D7,
                          0x023E, 0x000A})
    expected.push_back(t);
  ASSERT_EQ(expected, types);

  EXPECT_EQ(cat({le16(0x0600), le16(0x0005), le16(0x19A0), le16(0x07CD), le32(0xC0C9), le32(0x306)}),
            recs[0].data);
  EXPECT_EQ(cat({le16(120), le16(120), le16(15135), le16(9300), le16(0x38), le16(0), le16(0),
                 le16(1), le16(600)}),
            recs[1].data);
  EXPECT_EQ(cat({le16(200), le16(0), le16(0x7FFF), le16(400), le16(0), Bytes{0, 0, 0, 0, 5, 1},
                 le16('A'), le16('r'), le16('i'), le16('a'), le16('l')}),
            recs[2].data);
  for (int i = 3; i < 24; ++i)
    EXPECT_EQ(cat({le16(0), le16(0), le16(0xFFF5), Bytes{0x20, 0, 0, 0}, le32(0), le32(0),
                   le16(0x20C0)}),
              recs[i].data);
  for (int i = 24; i < 30; ++i) EXPECT_EQ((Bytes{0x00, 0x80, 0x00, 0xFF}), recs[i].data);
  EXPECT_EQ(cat({le32(658), Bytes{0, 0, 6, 0}, Bytes{'S', 'h', 'e', 'e', 't', '1'}}), recs[30].data);
  EXPECT_EQ(cat({le32(0), le32(0)}), recs[31].data);
  EXPECT_EQ(658u, recs[33].offset);
  EXPECT_EQ(0x0010, u16(recs[33].data, 2));
  EXPECT_EQ(cat({le32(0), le32(0), le32(1), le32(0), le32(750)}), recs[34].data);
  EXPECT_EQ(cat({le32(0), le32(1), le16(0), le16(1), le16(0)}), recs[35].data);
  EXPECT_EQ(cat({le16(0), le16(0), le16(1), le16(255), le32(0), le32(0x100)}), recs[36].data);
  EXPECT_EQ(cat({le16(0), le16(0), le16(0)}), recs[37].data);
  EXPECT_EQ(750u, recs[38].offset);
  EXPECT_EQ(cat({le32(30), le16(0)}), recs[38].data);
  EXPECT_EQ(cat({le16(0x06B6), le16(0), le16(0), le16(64), le16(0), le16(0), le16(0), le32(0)}),
            recs[39].data);
}

TEST(Sheets, AddedSheetsAreNamedAfterTheCount) {
  BasicExcel book;
  book.New(1);
  ASSERT_NE(nullptr, book.AddWorksheet("Sheet3", -1));
  ASSERT_NE(nullptr, book.AddWorksheet(-1));
  EXPECT_EQ((std::vector<std::string>{"Sheet1", "Sheet3", "Sheet4"}), names(book));
  EXPECT_EQ(nullptr, book.AddWorksheet("Sheet1", -1));
  EXPECT_EQ(nullptr, book.AddWorksheet("X", 5));
  EXPECT_EQ(nullptr, book.AddWorksheet("X", -2));
  EXPECT_EQ(nullptr, book.AddWorksheet(7));
}

// Lookups by name stay by kind: an 8-bit name is never found by a wide one, and the other
// way round.
TEST(Sheets, NameKindsNeverMatchEachOther) {
  BasicExcel book;
  book.New(1);
  BasicExcelWorksheet* narrow = book.AddWorksheet("Data", -1);
  BasicExcelWorksheet* wide = book.AddWorksheet(L"Wide", -1);
  ASSERT_NE(nullptr, narrow);
  ASSERT_NE(nullptr, wide);
  EXPECT_EQ(narrow, book.GetWorksheet("Data"));
  EXPECT_EQ(nullptr, book.GetWorksheet(L"Data"));
  EXPECT_EQ(wide, book.GetWorksheet(L"Wide"));
  EXPECT_EQ(nullptr, book.GetWorksheet("Wide"));
  EXPECT_EQ(nullptr, book.GetAnsiSheetName(2));
  EXPECT_STREQ(L"Wide", book.GetUnicodeSheetName(2));
  EXPECT_EQ(nullptr, book.GetUnicodeSheetName(1));
  char buffer[256];
  wchar_t wbuffer[256];
  EXPECT_TRUE(book.GetSheetName(1, buffer));
  EXPECT_STREQ("Data", buffer);
  EXPECT_FALSE(book.GetSheetName(1, wbuffer));
  EXPECT_TRUE(wide->GetSheetName(wbuffer));
  EXPECT_STREQ(L"Wide", wbuffer);
  EXPECT_FALSE(book.GetSheetName(3, buffer));
}

TEST(Sheets, Renames) {
  BasicExcel book;
  book.New(2);
  EXPECT_FALSE(book.RenameWorksheet(0, "Sheet1"));  // its own name counts
  EXPECT_FALSE(book.RenameWorksheet(0, "Sheet2"));
  EXPECT_FALSE(book.RenameWorksheet(2, "Other"));
  EXPECT_FALSE(book.RenameWorksheet(0, L"Sheet2"));  // the other kind's name is taken too
  EXPECT_TRUE(book.RenameWorksheet(0, L"SHEET1"));    // its own name in another case
  EXPECT_STREQ(L"SHEET1", book.GetUnicodeSheetName(0));
  EXPECT_TRUE(book.RenameWorksheet(L"SHEET1", L"First"));
  EXPECT_TRUE(book.RenameWorksheet("Sheet2", "Second"));
  EXPECT_FALSE(book.RenameWorksheet("Missing", "X"));
  EXPECT_TRUE(book.GetWorksheet(1)->Rename("Two"));
  EXPECT_STREQ("Two", book.GetAnsiSheetName(1));
}

TEST(Sheets, InsertAndDeleteRenumberTheSheetObjects) {
  BasicExcel book;
  book.New(2);
  BasicExcelWorksheet* first = book.GetWorksheet(0);
  BasicExcelWorksheet* second = book.GetWorksheet(1);
  BasicExcelWorksheet* inserted = book.AddWorksheet("Front", 0);
  EXPECT_EQ(inserted, book.GetWorksheet(0));
  EXPECT_STREQ("Sheet1", first->GetAnsiSheetName());
  EXPECT_STREQ("Sheet2", second->GetAnsiSheetName());
  first->Cell(0, 0)->SetInteger(1);
  EXPECT_TRUE(book.DeleteWorksheet(0));
  EXPECT_STREQ("Sheet1", first->GetAnsiSheetName());
  EXPECT_TRUE(second->Rename("Last"));
  EXPECT_STREQ("Last", book.GetAnsiSheetName(1));
  EXPECT_FALSE(book.DeleteWorksheet(2));
  EXPECT_FALSE(book.DeleteWorksheet("Front"));
  EXPECT_TRUE(book.DeleteWorksheet("Last"));
  EXPECT_EQ(1, book.GetTotalWorkSheets());
  EXPECT_EQ(1, book.GetWorksheet(0)->Cell(0, 0)->GetInteger());
}

// New names follow Excel's rules; names read from a file are kept whatever they are.
TEST(Sheets, NewNamesFollowExcelsRules) {
  BasicExcel book;
  book.New(1);
  ASSERT_NE(nullptr, book.AddWorksheet(L"\u0416\u00e9", -1));
  struct Case {
    std::wstring name;
    bool allowed;
  } cases[] = {{L"", false},
               {std::wstring(31, L'n'), true},
               {std::wstring(32, L'n'), false},
               {std::wstring(256, L'n'), false},
               {L"a[b", false}, {L"a]b", false}, {L"a:b", false}, {L"a*b", false},
               {L"a?b", false}, {L"a/b", false}, {L"a\\b", false},
               {L"sheet1", false}, {L"SHEET1", false},      // Sheet1 ignoring case
               {L"\u0436\u00c9", false},                  // the wide sheet ignoring case
               {L"It's (fine) #1 + 2 = 3!", true}};
  for (const Case& c : cases) {
    const std::string narrow(c.name.begin(), c.name.end());
    const bool latin1 = c.name.find_first_of(L"\u0416\u0436") == std::wstring::npos;
    // Each case on a fresh copy: a new sheet of that name, and the third sheet renamed to it,
    // in both kinds where the name is Latin-1.
    for (int kind = 0; kind < (latin1 ? 2 : 1); ++kind) {
      BasicExcel fresh(book);
      ASSERT_NE(nullptr, fresh.AddWorksheet("Third", -1));
      const bool added = kind == 0 ? fresh.AddWorksheet(c.name.c_str(), -1) != nullptr
                                   : fresh.AddWorksheet(narrow.c_str(), -1) != nullptr;
      EXPECT_EQ(c.allowed, added) << narrow << " kind " << kind;
      const bool renamed = kind == 0 ? fresh.RenameWorksheet(2, c.name.c_str())
                                     : fresh.GetWorksheet(2)->Rename(narrow.c_str());
      EXPECT_EQ(c.allowed && !added, renamed) << narrow << " kind " << kind;
    }
  }
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  EXPECT_FALSE(sheet->Rename("x:y"));
  EXPECT_TRUE(sheet->Rename("x y"));

  // A file may hold names that Excel would not make: they load and save as they are.
  StreamBuilder s;
  s.bof(0x0005)
      .record(0x0085, cat({le32(0), Bytes{0, 0, 40, 0}, Bytes(40, 'n')}))
      .record(0x0085, cat({le32(0), Bytes{0, 0, 3, 0, 'a', '/', 'b'}}))
      .eof();
  s.bof(0x0010).eof();
  s.bof(0x0010).eof();
  BasicExcel loaded;
  ASSERT_TRUE(load_stream(loaded, s.bytes));
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, stream_of(loaded)));
  EXPECT_STREQ(std::string(40, 'n').c_str(), back.GetAnsiSheetName(0));
  EXPECT_STREQ("a/b", back.GetAnsiSheetName(1));
}

// ---- What a save writes ------------------------------------------------------------------

std::vector<RawRecord> cell_records(const Bytes& stream) {
  std::vector<RawRecord> out;
  for (auto& r : walk(stream))
    if (r.type == 0x0201 || r.type == 0x027E || r.type == 0x00BD || r.type == 0x0203 ||
        r.type == 0x00FD || r.type == 0x0006)
      out.push_back(r);
  return out;
}

TEST(Saving, AdjacentIntegersBecomeOneMulRK) {
  BasicExcel book;
  book.New(1);
  auto* sheet = book.GetWorksheet(0);
  sheet->Cell(0, 0)->SetInteger(5);
  sheet->Cell(0, 1)->SetInteger(7);
  sheet->Cell(0, 2)->SetString("x");
  auto cells = cell_records(stream_of(book));
  ASSERT_EQ(2u, cells.size());
  EXPECT_EQ(0x00BD, cells[0].type);
  EXPECT_EQ(cat({le16(0), le16(0), le16(0), le32(22), le16(0), le32(30), le16(1)}), cells[0].data);
  EXPECT_EQ(0x00FD, cells[1].type);
}

TEST(Saving, NumbersTakeTheSmallestExactForm) {
  struct Case {
    double value;
    std::uint16_t type;
    std::uint32_t rk;
  } cases[] = {{0.1, 0x027E, 0x40240001}, {1.0 / 3, 0x0203, 0}, {12345.67, 0x0203, 0},
               {2.5, 0x027E, 0x406F4001}};
  for (const Case& c : cases) {
    BasicExcel book;
    book.New(1);
    book.GetWorksheet(0)->Cell(0, 0)->SetDouble(c.value);
    auto cells = cell_records(stream_of(book));
    ASSERT_EQ(1u, cells.size());
    EXPECT_EQ(c.type, cells[0].type) << c.value;
    if (c.type == 0x027E) {
      EXPECT_EQ(c.rk, u32(cells[0].data, 6)) << c.value;
    }
  }
}

TEST(Saving, IntegersOutsideTheRKRangeAreWrittenAsNumber) {
  BasicExcel book;
  book.New(1);
  auto* sheet = book.GetWorksheet(0);
  sheet->Cell(0, 0)->SetInteger(536870911);
  sheet->Cell(0, 1)->SetInteger(536870912);
  sheet->Cell(0, 2)->SetInteger(-536870913);
  sheet->Cell(0, 3)->SetInteger(-536870912);
  auto cells = cell_records(stream_of(book));
  std::vector<std::uint16_t> types;
  for (auto& c : cells) types.push_back(c.type);
  EXPECT_EQ((std::vector<std::uint16_t>{0x027E, 0x0203, 0x0203, 0x027E}), types);
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, stream_of(book)));
  auto* s = back.GetWorksheet(0);
  EXPECT_EQ(536870912.0, s->Cell(0, 1)->GetDouble());
  EXPECT_EQ(-536870913, s->Cell(0, 2)->GetInteger());
  EXPECT_EQ(-536870912, s->Cell(0, 3)->GetInteger());
}

TEST(Saving, SharedStringsAreNumberedByFirstAppearancePerKind) {
  BasicExcel book;
  book.New(2);
  auto* a = book.GetWorksheet(0);
  a->Cell(0, 0)->SetString("a");
  a->Cell(0, 1)->SetWString(L"a");
  a->Cell(1, 0)->SetString("b");
  book.GetWorksheet(1)->Cell(0, 0)->SetString("a");
  Bytes s = stream_of(book);
  std::vector<std::uint32_t> indices;
  for (auto& r : cell_records(s))
    if (r.type == 0x00FD) indices.push_back(u32(r.data, 6));
  EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2, 0}), indices);
  for (auto& r : walk(s))
    if (r.type == 0x00FC) {
      EXPECT_EQ(4u, u32(r.data, 0));
      EXPECT_EQ(3u, u32(r.data, 4));
    }
}

TEST(Saving, CellTextsBeyond32767CharactersAreCut) {
  BasicExcel book;
  book.New(1);
  std::string text(40000, 'q');
  book.GetWorksheet(0)->Cell(0, 0)->SetString(text.c_str());
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, stream_of(book)));
  EXPECT_EQ(32767u, back.GetWorksheet(0)->Cell(0, 0)->GetStringLength());
  EXPECT_EQ(40000u, book.GetWorksheet(0)->Cell(0, 0)->GetStringLength());
}

TEST(Saving, OffsetsOfBoundSheetIndexAndDBCellPointAtTheirRecords) {
  BasicExcel book;
  book.New(2);
  for (int r = 0; r < 70; ++r)
    for (int c = 0; c < 4; ++c) book.GetWorksheet(1)->Cell(r, c)->SetDouble(r + c / 3.0);
  Bytes s = stream_of(book);
  auto recs = walk(s);
  std::vector<std::uint32_t> sheetAt, dbcellAt, dbcellListed;
  for (auto& r : recs) {
    if (r.type == 0x0085) sheetAt.push_back(u32(r.data, 0));
    if (r.type == 0x020B)
      for (std::size_t i = 16; i < r.data.size(); i += 4) dbcellListed.push_back(u32(r.data, i));
    if (r.type == 0x00D7) {
      dbcellAt.push_back(static_cast<std::uint32_t>(r.offset));
      // The first field leads back to the block's first ROW record.
      const std::size_t firstRow = r.offset - u32(r.data, 0);
      EXPECT_EQ(0x0208, u16(s, firstRow));
      // The row entries lead from the first cell record of one row to that of the next.
      const std::uint16_t row0 = u16(s, firstRow + 4);
      std::size_t cell = firstRow + 20 + u16(r.data, 4);
      for (std::size_t i = 4; i < r.data.size(); i += 2) {
        if (i > 4) cell += u16(r.data, i);
        ASSERT_LT(cell, r.offset);
        EXPECT_EQ(row0 + (i - 4) / 2, u16(s, cell + 4)) << "entry " << (i - 4) / 2;
      }
    }
  }
  for (std::uint32_t at : sheetAt) EXPECT_EQ(0x0809, u16(s, at));
  EXPECT_EQ(dbcellAt, dbcellListed);
  EXPECT_EQ(1u + 3u, dbcellAt.size());  // one block, then ceil(70 / 32)
}

// The record model's own write path (Workbook::Write, Worksheet::Write with the offsets
// placed by the adjusting functions) gives, for a saved stream read back into the model, the
// very bytes the save path wrote.
TEST(Saving, TheRecordModelWritesWhatTheSavePathWrote) {
  BasicExcel book;
  book.New(2);
  BasicExcelWorksheet* sheet = book.GetWorksheet(0);
  for (int r = 0; r < 75; ++r) {
    sheet->Cell(r, 0)->SetInteger(r);
    sheet->Cell(r, 1)->SetDouble(r / 7.0);
    sheet->Cell(r, 2)->SetDouble(r + 0.25);
    sheet->Cell(r, 3)->SetString(r % 3 == 0 ? "same" : "text");
    sheet->Cell(r, 4)->SetWString(L"\u0416wide");
  }
  sheet->Cell(80, 6)->SetInteger(1 << 30);  // past the RK range: NUMBER
  sheet->MergeCells(2, 5, 2, 2);
  sheet->SetColWidth(3, 4000);
  book.GetWorksheet(1)->Cell(3, 3)->SetString(std::string(9000, 'x').c_str());
  const Bytes saved = stream_of(book);

  Workbook globals;
  std::vector<Worksheet> sheets;
  ASSERT_EQ(saved.size(), ReadStream(saved.data(), saved.size(), globals, sheets));
  ASSERT_EQ(2u, sheets.size());
  AdjustBoundSheetBOFPositions(globals, sheets);
  AdjustDBCellPositions(globals, sheets);
  std::uint64_t size = globals.RecordSize();
  for (Worksheet& w : sheets) size += w.RecordSize();
  ASSERT_EQ(saved.size(), size);
  Bytes written(size);
  EXPECT_EQ(size, WriteStream(written.data(), globals, sheets));
  EXPECT_EQ(saved, written);
}

TEST(Saving, SaveNeedsAnOpenFile) {
  BasicExcel book;
  book.New(1);
  EXPECT_FALSE(book.Save());
}

TEST(Saving, LoadAndSaveKeepCellsButNotOtherSheetRecords) {
  // WINDOW2 with frozen panes (option bit 3) comes back with the defaults.
  StreamBuilder s;
  s.bof(0x0005).record(0x0085, cat({le32(0), Bytes{0, 0, 1, 0, 'P'}})).eof();
  s.bof(0x0010)
      .record(0x023E, cat({le16(0x06BE), Bytes(16, 0)}))
      .record(0x0203, cat({le16(1), le16(1), le16(0), Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}}))
      .eof();
  BasicExcel book;
  ASSERT_TRUE(load_stream(book, s.bytes));
  Bytes out = stream_of(book);
  for (auto& r : walk(out))
    if (r.type == 0x023E) {
      EXPECT_EQ(0x06B6, u16(r.data, 0));
    }
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, out));
  EXPECT_EQ(1.0, back.GetWorksheet(0)->Cell(1, 1)->GetDouble());
  EXPECT_STREQ("P", back.GetAnsiSheetName(0));
}

// ---- Files and xlrd ----------------------------------------------------------------------

// Every kind of cell, long strings across CONTINUE records, merged areas, column widths and
// both kinds of sheet names, judged by xlrd.
TEST(WrittenWorkbook, XlrdReadsEverything) {
  BasicExcel book;
  book.New(1);
  auto* a = book.GetWorksheet(0);
  a->Cell(0, 0)->SetInteger(42);
  a->Cell(0, 1)->SetInteger(-7);
  a->Cell(0, 2)->SetDouble(0.1);
  a->Cell(0, 3)->SetDouble(1.0 / 3);
  a->Cell(0, 4)->SetString("plain");
  a->Cell(0, 5)->SetWString(L"\u0416\u00e9\u4e2d");
  a->Cell(0, 6)->SetInteger(1000000000);
  a->Cell(1, 0)->SetString(std::string(20000, 'L').c_str());
  a->Cell(2, 0)->SetWString(std::wstring(9000, L'\u0416').c_str());
  for (int i = 0; i < 30; ++i)
    a->Cell(3 + i, 1)->SetString(std::string(3000 + i, static_cast<char>('a' + i % 26)).c_str());
  a->MergeCells(40, 0, 2, 3);
  a->SetColWidth(1, 5000);
  BasicExcelWorksheet* w = book.AddWorksheet(L"\u0424\u0430\u0439\u043b", -1);
  w->Cell(1, 1)->SetWString(L"wide sheet");
  auto path = tessel_test::scratch_dir("xlrd") / "everything.xls";
  ASSERT_TRUE(save_for_peer(book, path));
  expect_python(R"PY(
import xlrd
b = xlrd.open_workbook(path)
assert b.sheet_names() == ['Sheet1', '\u0424\u0430\u0439\u043b'], b.sheet_names()
s = b.sheet_by_index(0)
row = [s.cell_value(0, c) for c in range(7)]
assert row == [42.0, -7.0, 0.1, 1.0/3, 'plain', '\u0416\u00e9\u4e2d', 1e9], row
assert s.cell_value(1, 0) == 'L' * 20000
assert s.cell_value(2, 0) == '\u0416' * 9000
for i in range(30):
    assert s.cell_value(3 + i, 1) == chr(ord('a') + i % 26) * (3000 + i), i
b2 = xlrd.open_workbook(path, formatting_info=True)
s2 = b2.sheet_by_index(0)
assert s2.merged_cells == [(40, 42, 0, 3)], s2.merged_cells
assert s2.colinfo_map[1].width == 5000
assert b.sheet_by_index(1).cell_value(1, 1) == 'wide sheet'
)PY",
                path, "xlrd reads every kind of cell");
}

TEST(WrittenWorkbook, SaveAsThenSaveWritesTheSameFileAgain) {
  auto dir = tessel_test::scratch_dir("files");
  auto path = dir / "saved.xls";
  BasicExcel book;
  book.New(1);
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(1);
  ASSERT_TRUE(book.SaveAs(path.wstring().c_str()));
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(2);
  ASSERT_TRUE(book.Save());
  book.Close();
  BasicExcel back;
  ASSERT_TRUE(back.Load(path.wstring().c_str()));
  EXPECT_EQ(2, back.GetWorksheet(0)->Cell(0, 0)->GetInteger());
  // The file is held exclusively while open.
  BasicExcel other;
  EXPECT_FALSE(other.Load(path.wstring().c_str()));
  back.Close();
  EXPECT_TRUE(other.Load(path.wstring().c_str()));
  other.Close();
  expect_python("import xlrd\nassert xlrd.open_workbook(path).sheet_by_index(0).cell_value(0,0) == 2\n",
                path, "xlrd reads the re-saved file");

  // A compound file whose workbook stream is BIFF5's "Book", not "Workbook": no load.
  const auto old = dir / "biff5.xls";
  const std::u16string name = old.u16string();
  const std::u16string book5 = u"Book";
  IStorage* storage = nullptr;
  ASSERT_TRUE(SUCCEEDED(StgCreateDocfile(reinterpret_cast<const OLECHAR*>(name.c_str()),
                                         STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                         &storage)));
  IStream* stream = nullptr;
  ASSERT_TRUE(SUCCEEDED(storage->CreateStream(reinterpret_cast<const OLECHAR*>(book5.c_str()),
                                              STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                              0, 0, &stream)));
  ULONG written = 0;
  ASSERT_TRUE(SUCCEEDED(stream->Write("\x09\x08\x08\x00\x00\x05\x05\x00", 8, &written)));
  stream->Release();
  storage->Commit(STGC_DEFAULT);
  storage->Release();
  BasicExcel biff5;
  EXPECT_FALSE(biff5.Load(old.wstring().c_str()));
  EXPECT_EQ(0, biff5.GetTotalWorkSheets());
}

// Save on a loaded file replaces its workbook stream with exactly the stream the workbook
// makes (shorter than the file's own, which held records the model drops) and keeps every
// other stream of the file as it was.
TEST(WrittenWorkbook, SaveOnALoadedFileReplacesOnlyTheWorkbookStream) {
  auto dir = tessel_test::scratch_dir("resave");
  const auto original = dir / "original.xls";
  const auto path = dir / "resaved.xls";
  std::filesystem::copy_file(std::filesystem::path(TESSEL_TEST_DATA) / "xls-corpus" / "test2.xls",
                             original, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
  BasicExcel book;
  ASSERT_TRUE(book.Load(path.wstring().c_str()));
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(12345);
  ASSERT_TRUE(book.Save());
  book.Close();
  const Bytes expected = stream_of(book);
  tessel_test::write_bytes(dir / "expected.bin", std::string(expected.begin(), expected.end()));
  expect_python(R"PY(
import os, olefile, xlrd
folder = os.path.dirname(path)
old = olefile.OleFileIO(os.path.join(folder, 'original.xls'))
new = olefile.OleFileIO(path)
names = lambda f: sorted('/'.join(e) for e in f.listdir())
assert names(old) == names(new), (names(old), names(new))
for e in old.listdir():
    if e != ['Workbook']:
        assert old.openstream(e).read() == new.openstream(e).read(), e
expected = open(os.path.join(folder, 'expected.bin'), 'rb').read()
assert new.openstream('Workbook').read() == expected
assert len(expected) < old.get_size('Workbook')
assert xlrd.open_workbook(path).sheet_by_index(0).cell_value(0, 0) == 12345
)PY",
                path, "a loaded file saved again");
}

TEST(WrittenWorkbook, FilesThatAreNotWorkbooksDoNotLoad) {
  auto dir = tessel_test::scratch_dir("bad");
  BasicExcel book;
  book.New(2);
  EXPECT_FALSE(book.Load((dir / "missing.xls").wstring().c_str()));
  EXPECT_EQ(2, book.GetTotalWorkSheets());  // a failed open keeps the content
  tessel_test::write_bytes(dir / "text.xls", "not a compound file at all");
  EXPECT_FALSE(book.Load((dir / "text.xls").wstring().c_str()));
}

}  // namespace

namespace {

// Each sheet's records are read as one piece, sized from where the globals say the next sheet
// begins; offsets that say too little or too much change nothing of what loads.
TEST(Loading, SheetOffsetsInTheGlobalsOnlyGuideTheReading) {
  BasicExcel book;
  book.New(3);
  for (int s = 0; s < 3; ++s)
    for (int r = 0; r < 3000; ++r) {
      book.GetWorksheet(s)->Cell(r, 0)->SetInteger(s * 100000 + r);
      book.GetWorksheet(s)->Cell(r, 1)->SetString(("text " + std::to_string(r)).c_str());
    }
  const Bytes good = stream_of(book);
  // The BOUNDSHEET records' offsets.
  std::vector<std::size_t> at;
  for (std::size_t pos = 0; pos + 4 <= good.size();) {
    const std::size_t type = good[pos] | good[pos + 1] << 8, size = good[pos + 2] | good[pos + 3] << 8;
    if (type == 0x0085) at.push_back(pos + 4);
    if (type == 0x000A) break;
    pos += 4 + size;
  }
  ASSERT_EQ(3u, at.size());
  std::uint32_t real[3];
  for (int s = 0; s < 3; ++s)
    real[s] = static_cast<std::uint32_t>(good[at[s]] | good[at[s] + 1] << 8 | good[at[s] + 2] << 16 |
                                         static_cast<std::uint32_t>(good[at[s] + 3]) << 24);
  // Right; each sheet said to end far too soon; too late and in the middle of the next one;
  // nothing of use.
  const std::uint32_t cases[][3] = {{real[0], real[1], real[2]},
                                    {real[0], real[0] + 50, real[1] + 10},
                                    {real[0], real[2] + 5, real[2] - 5},
                                    {0, 0xFFFFFFF0, 1}};
  for (const auto& offsets : cases) {
    Bytes patched = good;
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 4; ++k) patched[at[s] + k] = static_cast<std::uint8_t>(offsets[s] >> (8 * k));
    BasicExcel back;
    ASSERT_TRUE(load_stream(back, patched)) << offsets[1];
    ASSERT_EQ(3, back.GetTotalWorkSheets());
    for (int s = 0; s < 3; ++s) {
      const BasicExcelWorksheet& sheet = *back.GetWorksheet(s);
      ASSERT_EQ(3000, sheet.GetTotalRows());
      // The cells hold the sheet; its record model keeps no ROW or DBCELL records beside them.
      EXPECT_TRUE(back.worksheets_[s].cellTable_.rowBlocks_.empty());
      for (int r = 0; r < 3000; r += 7) {
        EXPECT_EQ(s * 100000 + r, sheet.Cell(r, 0)->GetInteger());
        EXPECT_STREQ(("text " + std::to_string(r)).c_str(), sheet.Cell(r, 1)->GetString());
      }
    }
  }
}

}  // namespace

namespace {

// Every cell of every sheet as text: type, value and format index, and each sheet's size.
std::string cells_of(BasicExcel& book) {
  std::string out;
  for (int s = 0; s < book.GetTotalWorkSheets(); ++s) {
    BasicExcelWorksheet& sheet = *book.GetWorksheet(s);
    out += "sheet " + std::to_string(sheet.GetTotalRows()) + "x" + std::to_string(sheet.GetTotalCols()) + "\n";
    for (int r = 0; r < sheet.GetTotalRows(); ++r)
      for (int c = 0; c < sheet.GetTotalCols(); ++c) {
        BasicExcelCell* cell = sheet.Cell(r, c);
        out += std::to_string(cell->Type()) + ":" + std::to_string(cell->GetXFormatIdx()) + ":";
        if (cell->Type() == BasicExcelCell::STRING) out += cell->GetString();
        if (cell->Type() == BasicExcelCell::INT || cell->Type() == BasicExcelCell::DOUBLE)
          out += std::to_string(cell->GetDouble());
        out += ";";
      }
  }
  return out;
}

// A sheet's cells may be built while its records are first read, for the grid its DIMENSIONS
// record promises; whatever that record says (right, too small or too large either way,
// empty, the whole format, a sparse sheet said to be full), the cells, the sheet's size and a
// later save are what the records themselves give.
TEST(Loading, DimensionsOnlyGuideWhereTheCellsAreBuilt) {
  BasicExcel book;
  book.New(2);
  // A full sheet of numbers, texts, formats and a blank-only tail column; and a sparse one.
  for (int r = 0; r < 1500; ++r)
    for (int c = 0; c < 9; ++c) {
      BasicExcelCell* cell = book.GetWorksheet(0)->Cell(r, c);
      if (c % 3 == 0) cell->SetString(("t" + std::to_string(r * 9 + c)).c_str());
      else if (c % 3 == 1) cell->SetInteger(r * 9 + c);
      else cell->SetDouble(r + c / 8.0);
    }
  book.GetWorksheet(0)->Cell(1499, 9)->SetXFormatIdx(15);
  for (int r = 0; r < 3000; r += 97) book.GetWorksheet(1)->Cell(r, r % 200)->SetInteger(r);
  const Bytes good = stream_of(book);
  BasicExcel truth;
  ASSERT_TRUE(load_stream(truth, good));
  const std::string expected = cells_of(truth);
  const Bytes saved = stream_of(truth);
  // The worksheets' DIMENSIONS records (the globals have none).
  std::vector<std::size_t> at;
  for (const RawRecord& r : walk(good))
    if (r.type == 0x0200) at.push_back(r.offset + 4);
  ASSERT_EQ(2u, at.size());
  struct Promise { std::uint32_t rows; std::uint16_t columns; };
  const Promise cases[] = {{1500, 10}, {1500, 9}, {1499, 9}, {1501, 9}, {1500, 8}, {1499, 10},
                           {1501, 10}, {1500, 11}, {700, 4},
                           {0, 0}, {65536, 256}, {3000, 200}, {0xFFFFFFFF, 0xFFFF}};
  for (const Promise& p : cases) {
    Bytes patched = good;
    for (std::size_t d : at) {
      for (int k = 0; k < 4; ++k) patched[d + 4 + k] = static_cast<std::uint8_t>(p.rows >> (8 * k));
      patched[d + 10] = static_cast<std::uint8_t>(p.columns);
      patched[d + 11] = static_cast<std::uint8_t>(p.columns >> 8);
    }
    BasicExcel back;
    ASSERT_TRUE(load_stream(back, patched)) << p.rows << "x" << p.columns;
    EXPECT_EQ(expected, cells_of(back)) << p.rows << "x" << p.columns;
    // A save writes the sheets' own extent back, whatever the record said.
    EXPECT_EQ(saved, stream_of(back)) << p.rows << "x" << p.columns;
  }
}

// A stream that does not begin with the globals is read record by record, as it always was;
// its worksheet's cells are where their records say.
TEST(Loading, AStreamNotBeginningWithTheGlobalsStillGivesItsCells) {
  BasicExcel book;
  book.New(1);
  for (int r = 0; r < 200; ++r) {
    book.GetWorksheet(0)->Cell(r, 0)->SetInteger(r);
    book.GetWorksheet(0)->Cell(r, 1)->SetString(("text " + std::to_string(r)).c_str());
  }
  // A chart's substream first: BOF (chart) and EOF.
  const Bytes chart = cat({le16(0x0809), le16(16), le16(0x0600), le16(0x0020), Bytes(12, 0),
                           le16(0x000A), le16(0)});
  const Bytes stream = cat({chart, stream_of(book)});
  BasicExcel back;
  ASSERT_TRUE(load_stream(back, stream));
  ASSERT_EQ(1, back.GetTotalWorkSheets());
  const BasicExcelWorksheet& sheet = *back.GetWorksheet(0);
  ASSERT_EQ(200, sheet.GetTotalRows());
  EXPECT_TRUE(back.worksheets_[0].cellTable_.rowBlocks_.empty());
  for (int r = 0; r < 200; ++r) {
    EXPECT_EQ(r, sheet.Cell(r, 0)->GetInteger());
    EXPECT_STREQ(("text " + std::to_string(r)).c_str(), sheet.Cell(r, 1)->GetString());
  }
}

}  // namespace

namespace {

// Every prefix of a stream, down to a BOF header that claims more than there is, fails cleanly
// or loads; none reads past its end (ASan watches).
TEST(Loading, EveryPrefixOfAStreamFailsOrLoadsWithoutReadingPastIt) {
  BasicExcel book;
  book.New(2);
  for (int r = 0; r < 30; ++r) book.GetWorksheet(r % 2)->Cell(r, 0)->SetString(("t" + std::to_string(r)).c_str());
  const Bytes whole = stream_of(book);
  for (std::size_t n = 0; n <= whole.size(); n += n < 64 ? 1 : 37) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    BasicExcel back;
    if (!load_stream(back, prefix)) {
      EXPECT_EQ(0, back.GetTotalWorkSheets()) << n;
    }
  }
  BasicExcel back;
  EXPECT_FALSE(load_stream(back, Bytes{0x09, 0x08, 0x00, 0x08}));
}

}  // namespace
