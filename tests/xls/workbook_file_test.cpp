// A workbook's file: what Load reads before it refuses a file, that SaveAs never leaves less
// than one complete workbook on disk, what Save does once the file has gone, read-only files,
// and the reason each failure gives (GetFileError).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include "platform/storage.h"
#include "support/peer.h"
#include "xls/xls_test_util.h"

namespace {

using namespace xls_test;
using YExcel::BasicExcel;
using YExcel::FileError;
namespace fs = std::filesystem;

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A compound file with one stream of the given name and bytes.
void write_compound(const fs::path& file, const char* stream_name, const std::string& bytes) {
  const std::u16string path = file.u16string();
  const std::u16string name(stream_name, stream_name + std::char_traits<char>::length(stream_name));
  IStorage* storage = nullptr;
  ASSERT_TRUE(SUCCEEDED(StgCreateDocfile(reinterpret_cast<const OLECHAR*>(path.c_str()),
                                         STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                         &storage)));
  IStream* stream = nullptr;
  ASSERT_TRUE(SUCCEEDED(storage->CreateStream(reinterpret_cast<const OLECHAR*>(name.c_str()),
                                              STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                              0, 0, &stream)));
  ULONG written = 0;
  ASSERT_TRUE(SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)));
  stream->Release();
  ASSERT_TRUE(SUCCEEDED(storage->Commit(STGC_DEFAULT)));
  storage->Release();
}

// A one-sheet workbook whose cell (0, 0) holds `value`, written to `file`.
void write_workbook(const fs::path& file, int value, int filler_rows = 0) {
  BasicExcel book;
  book.New(1);
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(value);
  for (int r = 1; r <= filler_rows; ++r) book.GetWorksheet(0)->Cell(r, 1)->SetDouble(r + 0.5);
  ASSERT_TRUE(book.SaveAs(file.wstring().c_str())) << BasicExcel::FileErrorText(book.GetFileError());
}

int cell_of(const fs::path& file) {
  BasicExcel book;
  if (!book.Load(file.wstring().c_str())) return -1;
  return book.GetWorksheet(0)->Cell(0, 0)->GetInteger();
}

TEST(WorkbookFile, LoadFailuresSayWhy) {
  const fs::path dir = tessel_test::scratch_dir("why");
  tessel_test::write_bytes(dir / "text.xls", std::string(3u << 20, 'x'));
  write_compound(dir / "biff5.xls", "Book", std::string("\x09\x08\x08\x00\x00\x05\x05\x00", 8));
  write_compound(dir / "no-bof.xls", "Workbook", std::string(5000, '\x01'));
  write_compound(dir / "cut.xls", "Workbook", std::string("\x09\x08\x10\x00\x00\x06\x05\x00", 8));
  write_workbook(dir / "held.xls", 1);
  BasicExcel holder;
  ASSERT_TRUE(holder.Load((dir / "held.xls").wstring().c_str()));
  struct Case {
    const char* file;
    FileError error;
  };
  const Case cases[] = {
      {"missing.xls", FileError::NotFound},
      {"no-folder/a.xls", FileError::NotFound},
      {"text.xls", FileError::NotCompoundFile},
      {"biff5.xls", FileError::NotBiff8},
      {"no-bof.xls", FileError::NotBiff8},
      {"cut.xls", FileError::Damaged},
      {"held.xls", FileError::Locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    BasicExcel book;
    EXPECT_FALSE(book.Load((dir / c.file).wstring().c_str()));
    EXPECT_EQ(c.error, book.GetFileError()) << BasicExcel::FileErrorText(book.GetFileError());
    EXPECT_STRNE("", BasicExcel::FileErrorText(book.GetFileError()));
  }
  {
    // The file of an older format stays open, and as it is: Save does not make it a workbook.
    const std::string before = tessel_test::read_bytes(dir / "biff5.xls");
    BasicExcel old;
    EXPECT_FALSE(old.Load((dir / "biff5.xls").wstring().c_str()));
    EXPECT_FALSE(old.Save());
    EXPECT_EQ(FileError::NotBiff8, old.GetFileError());
    old.Close();
    EXPECT_EQ(before, tessel_test::read_bytes(dir / "biff5.xls"));
  }
  BasicExcel book;
  EXPECT_FALSE(book.Save());
  EXPECT_EQ(FileError::NoFileOpen, book.GetFileError());
  ASSERT_TRUE(book.Load((dir / "missing.xls").wstring().c_str()) == false);
  holder.Close();
  ASSERT_TRUE(book.Load((dir / "held.xls").wstring().c_str()));
  EXPECT_EQ(FileError::None, book.GetFileError());
}

// SaveAs over a workbook: the old file stays whole until the new one is complete, the new one
// is then held open (exclusively) for Save, and nothing is left beside it.
TEST(WorkbookFile, SaveAsReplacesAnExistingFileWhole) {
  const fs::path dir = tessel_test::scratch_dir("save-as");
  const fs::path file = dir / "book.xls";
  write_workbook(file, 1, 300);
  BasicExcel book;
  book.New(1);
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(2);
  ASSERT_TRUE(book.SaveAs(file.wstring().c_str()));
  BasicExcel other;
  EXPECT_FALSE(other.Load(file.wstring().c_str()));
  EXPECT_EQ(FileError::Locked, other.GetFileError());
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(3);
  ASSERT_TRUE(book.Save());
  book.Close();
  EXPECT_EQ(3, cell_of(file));
  EXPECT_EQ((std::vector<std::string>{"book.xls"}), folder_names(dir));
  expect_python("import xlrd\nassert xlrd.open_workbook(path).sheet_by_index(0).cell_value(0,0) == 3\n",
                file, "xlrd reads the replaced file");
}

#if !defined(_WIN32)
// The case that lost workbooks: the disk fills up during SaveAs over an existing file. A
// file size limit stands in for the full disk (POSIX; the writes fail as with ENOSPC).
TEST(WorkbookFile, SaveAsOnAFullDiskKeepsTheOldFile) {
  const fs::path dir = tessel_test::scratch_dir("full");
  const fs::path file = dir / "book.xls";
  write_workbook(file, 1);
  BasicExcel book;
  book.New(1);
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(2);
  for (int r = 1; r < 20000; ++r) book.GetWorksheet(0)->Cell(r, 1)->SetDouble(r + 0.25);

  rlimit before{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
  rlimit small = before;
  small.rlim_cur = 64 << 10;
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  const bool saved = book.SaveAs(file.wstring().c_str());
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous);

  EXPECT_FALSE(saved);
  EXPECT_EQ(FileError::DiskFull, book.GetFileError()) << BasicExcel::FileErrorText(book.GetFileError());
  EXPECT_EQ(1, cell_of(file));
  EXPECT_EQ((std::vector<std::string>{"book.xls"}), folder_names(dir));
  EXPECT_FALSE(book.Save()) << "a failed SaveAs leaves no file open";
  EXPECT_EQ(FileError::NoFileOpen, book.GetFileError());
}

// The same in place: Save on the loaded file fails when the disk fills up, and the file stays
// the workbook it was, then and after it is closed; the workbook can still be saved elsewhere.
TEST(WorkbookFile, SaveOnAFullDiskKeepsTheFileAsItWas) {
  const fs::path dir = tessel_test::scratch_dir("full-in-place");
  const fs::path file = dir / "book.xls";
  write_workbook(file, 1, 100);
  const auto size = fs::file_size(file);
  BasicExcel book;
  ASSERT_TRUE(book.Load(file.wstring().c_str()));
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(2);
  for (int r = 1; r < 20000; ++r) book.GetWorksheet(0)->Cell(r, 1)->SetDouble(r + 0.25);

  rlimit before{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
  rlimit small = before;
  small.rlim_cur = size + (16 << 10);
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  const bool saved = book.Save();
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous);

  EXPECT_FALSE(saved);
  EXPECT_EQ(FileError::DiskFull, book.GetFileError()) << BasicExcel::FileErrorText(book.GetFileError());
  book.Close();
  EXPECT_EQ(1, cell_of(file));
  expect_python("import xlrd\nassert xlrd.open_workbook(path).sheet_by_index(0).cell_value(0,0) == 1\n",
                file, "xlrd reads the file a failed Save left");
  EXPECT_TRUE(book.SaveAs((dir / "elsewhere.xls").wstring().c_str()));
}

#endif

// A disk that fills up under a program that loads the workbook, grows it and saves it in
// place and then beside itself (a small tmpfs, in a mount namespace of its own): both saves
// fail, and the file is still the workbook it was, byte for byte, with nothing left beside it.
// On Windows the program runs under Wine with the real ole32, which aborts the process when
// the disk fills as it grows a file (an assertion in its sector tables): the file must survive
// that too, and only the new file's remains may stay beside it.
TEST(WorkbookFile, SavesThatFillTheDiskLeaveTheFileAsItWas) {
  const fs::path dir = tessel_test::scratch_dir("disk-fills");
  write_workbook(dir / "book.xls", 7, 100);
  fs::create_directories(dir / "full");
  using tessel_test::shell_quote;
  const std::string script =
      "mount -t tmpfs -o size=256k tessel-full \"$D\" || exit 1; "
      "cp \"$S/book.xls\" \"$D/book.xls\" || exit 1; "
      "$E \"$P\" --grow 5000 \"$D/book.xls\" > \"$S/out.txt\" 2>&1; "
      "cp \"$D/book.xls\" \"$S/after.xls\" && ls -A \"$D\" > \"$S/left.txt\"";
  // One line: Windows runs it later, from a file of one command a line.
  const std::string check =
      "import sys, xlrd; d, wine = sys.argv[1], sys.argv[2] != ''; "
      "out = open(d + '/out.txt', 'rb').read().decode().replace('\\r', '').splitlines(); "
      "left = open(d + '/left.txt').read().split(); "
      "died = wine and out[:2] == ['load: ok', 'A1: 7'] and len(out) > 2 and 'storage32.c' in out[2]; "
      "assert died or out == ['load: ok', 'A1: 7', 'save: disk full', 'save as: disk full'], out; "
      "assert open(d + '/book.xls', 'rb').read() == open(d + '/after.xls', 'rb').read(), 'the file changed'; "
      "assert left == ['book.xls'] or (died and len(left) == 2 and left[1].endswith('.tmp')), left; "
      "assert xlrd.open_workbook(d + '/after.xls').sheet_by_index(0).cell_value(0, 0) == 7";
  const std::string host = tessel_test::host_path(dir);
  tessel_test::expect_peer_ok(
      "E=" + shell_quote(XLS_PROGRAM_RUNNER) + " P=" + shell_quote(XLS_LOAD_SAVE_PROGRAM) +
          " S=" + shell_quote(host) + " D=" + shell_quote(host + "/full") + " unshare -m sh -c " +
          shell_quote(script) + " && /usr/bin/python3 -c " + shell_quote(check) + " " +
          shell_quote(host) + " " + shell_quote(XLS_PROGRAM_RUNNER) + " || { cat " +
          shell_quote(host + "/out.txt") + "; exit 1; }",
      "two saves on a full disk leave the loaded file as it was (needs root for the tmpfs)");
}

#if !defined(_WIN32)
// A workbook reached through a symbolic link is saved into the file the link leads to, by
// Save and by SaveAs; the link stays a link.
TEST(WorkbookFile, SavesThroughALinkReplaceTheFileItLeadsTo) {
  const fs::path dir = tessel_test::scratch_dir("link");
  write_workbook(dir / "book.xls", 1);
  fs::create_symlink("book.xls", dir / "link.xls");
  BasicExcel book;
  ASSERT_TRUE(book.Load((dir / "link.xls").wstring().c_str()));
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(2);
  ASSERT_TRUE(book.Save()) << BasicExcel::FileErrorText(book.GetFileError());
  book.Close();
  EXPECT_TRUE(fs::is_symlink(dir / "link.xls"));
  EXPECT_EQ(2, cell_of(dir / "book.xls"));
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(3);
  ASSERT_TRUE(book.SaveAs((dir / "link.xls").wstring().c_str()));
  book.Close();
  EXPECT_TRUE(fs::is_symlink(dir / "link.xls"));
  EXPECT_EQ(3, cell_of(dir / "book.xls"));
  EXPECT_EQ((std::vector<std::string>{"book.xls", "link.xls"}), folder_names(dir));
}

// POSIX lets an open file be deleted or renamed. Save then refuses (rather than write into a
// file nobody can find under its name); the renamed file keeps what it had.
TEST(WorkbookFile, SaveAfterTheFileWasMovedAwayFails) {
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "renamed" : "deleted");
    const fs::path dir = tessel_test::scratch_dir(rename ? "renamed" : "deleted");
    const fs::path file = dir / "book.xls";
    write_workbook(file, 1);
    BasicExcel book;
    ASSERT_TRUE(book.Load(file.wstring().c_str()));
    if (rename)
      fs::rename(file, dir / "moved.xls");
    else
      fs::remove(file);
    book.GetWorksheet(0)->Cell(0, 0)->SetInteger(2);
    EXPECT_FALSE(book.Save());
    EXPECT_EQ(FileError::FileMoved, book.GetFileError());
    book.Close();
    if (rename) {
      EXPECT_EQ(1, cell_of(dir / "moved.xls"));
    }
    // Writing to the path again is SaveAs.
    ASSERT_TRUE(book.SaveAs(file.wstring().c_str()));
    book.Close();
    EXPECT_EQ(2, cell_of(file));
  }
}
#else
// Windows keeps an open docfile from being renamed or deleted, so Save finds it in place.
TEST(WorkbookFile, OpenFileCannotBeMovedAway) {
  const fs::path dir = tessel_test::scratch_dir("held-in-place");
  const fs::path file = dir / "book.xls";
  write_workbook(file, 1);
  BasicExcel book;
  ASSERT_TRUE(book.Load(file.wstring().c_str()));
  std::error_code ec;
  fs::rename(file, dir / "moved.xls", ec);
  EXPECT_TRUE(ec);
  book.GetWorksheet(0)->Cell(0, 0)->SetInteger(2);
  EXPECT_TRUE(book.Save());
  book.Close();
  EXPECT_EQ(2, cell_of(file));
}
#endif

// A file nobody may write loads for reading (shared with other readers); Save then fails as
// read-only, and SaveAs elsewhere works.
TEST(WorkbookFile, ReadOnlyFilesLoadForReading) {
  const fs::path dir = tessel_test::scratch_dir("read-only");
  const fs::path file = dir / "book.xls";
  write_workbook(file, 7);
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
#if defined(_WIN32)
  // Wine run as root writes read-only files anyway: there the file is simply writable.
  const bool refused = !std::ofstream(file, std::ios::app | std::ios::binary).is_open();
#else
  const bool refused = true;
#endif
  if (refused) {
    BasicExcel book;
    ASSERT_TRUE(book.Load(file.wstring().c_str())) << BasicExcel::FileErrorText(book.GetFileError());
    EXPECT_EQ(7, book.GetWorksheet(0)->Cell(0, 0)->GetInteger());
    BasicExcel reader;
    EXPECT_TRUE(reader.Load(file.wstring().c_str())) << "readers share a read-only file";
    book.GetWorksheet(0)->Cell(0, 0)->SetInteger(8);
    EXPECT_FALSE(book.Save());
    EXPECT_EQ(FileError::ReadOnly, book.GetFileError());
    reader.Close();
    EXPECT_FALSE(book.SaveAs(file.wstring().c_str()));
    EXPECT_EQ(FileError::ReadOnly, book.GetFileError());
    ASSERT_TRUE(book.SaveAs((dir / "copy.xls").wstring().c_str()));
    book.Close();
    EXPECT_EQ(8, cell_of(dir / "copy.xls"));
  }
  EXPECT_EQ(7, cell_of(file));
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace

namespace {

// Row r, column c of the large-table workbook: an 8-bit text, or a wide one with a character
// outside the Basic Multilingual Plane.
std::wstring large_text(int sheet, int r, int c) {
  std::wstring text = std::to_wstring(sheet) + L":" + std::to_wstring(r) + L":" + std::to_wstring(c);
  text += c == 0 ? std::wstring(40 + r % 90, L'a' + r % 26) : std::wstring(20 + r % 50, L'\u0416');
  if (c == 1 && r % 7 == 0) text += L"\U0001F600";
  return text;
}

}  // namespace

// A shared-string table of many megabytes is decoded while the stream is read, and what the
// cells show, and what a save writes back, is every string as it was; a last sheet of numbers
// larger than the reading's first window comes whole as well.
TEST(WorkbookFile, LargeSharedStringTablesLoadAsTheyAreRead) {
  const fs::path dir = tessel_test::scratch_dir("large-sst");
  constexpr int kSheets = 3, kRows = 20000, kNumberRows = 60000;
  {
    BasicExcel book;
    book.New(kSheets + 1);
    for (int r = 0; r < kNumberRows; ++r)
      for (int c = 0; c < 5; ++c) book.GetWorksheet(kSheets)->Cell(r, c)->SetDouble(r + c / 7.0);
    for (int s = 0; s < kSheets; ++s)
      for (int r = 0; r < kRows; ++r) {
        const std::wstring narrow = large_text(s, r, 0);
        book.GetWorksheet(s)->Cell(r, 0)->SetString(std::string(narrow.begin(), narrow.end()).c_str());
        book.GetWorksheet(s)->Cell(r, 1)->SetWString(large_text(s, r, 1).c_str());
      }
    ASSERT_TRUE(book.SaveAs((dir / "large.xls").wstring().c_str()));
  }
  auto check = [&](const fs::path& file) {
    BasicExcel book;
    ASSERT_TRUE(book.Load(file.wstring().c_str())) << BasicExcel::FileErrorText(book.GetFileError());
    ASSERT_EQ(kSheets + 1, book.GetTotalWorkSheets());
    const YExcel::BasicExcelWorksheet& numbers = *book.GetWorksheet(kSheets);
    ASSERT_EQ(kNumberRows, numbers.GetTotalRows());
    for (int r = 0; r < kNumberRows; ++r)
      for (int c = 0; c < 5; ++c) ASSERT_EQ(r + c / 7.0, numbers.Cell(r, c)->GetDouble()) << r;
    for (int s = 0; s < kSheets; ++s) {
      const YExcel::BasicExcelWorksheet& sheet = *book.GetWorksheet(s);
      ASSERT_EQ(kRows, sheet.GetTotalRows());
      for (int r = 0; r < kRows; ++r) {
        const std::wstring narrow = large_text(s, r, 0);
        ASSERT_EQ(std::string(narrow.begin(), narrow.end()), sheet.Cell(r, 0)->GetString()) << r;
        ASSERT_EQ(large_text(s, r, 1), sheet.Cell(r, 1)->GetWString()) << r;
      }
    }
    ASSERT_TRUE(book.SaveAs((dir / "again.xls").wstring().c_str()));
  };
  check(dir / "large.xls");
  check(dir / "again.xls");
  EXPECT_EQ(tessel_test::read_bytes(dir / "large.xls").size(),
            tessel_test::read_bytes(dir / "again.xls").size());

  // The same stream cut inside its shared strings: damaged, and nothing of it is kept.
  std::string stream;
  {
    IStorage* storage = nullptr;
    const std::u16string path = (dir / "large.xls").u16string();
    ASSERT_TRUE(SUCCEEDED(StgOpenStorage(reinterpret_cast<const OLECHAR*>(path.c_str()), nullptr,
                                         STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage)));
    IStream* s = nullptr;
    const std::u16string name = u"Workbook";
    ASSERT_TRUE(SUCCEEDED(storage->OpenStream(reinterpret_cast<const OLECHAR*>(name.c_str()), nullptr,
                                              STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s)));
    std::vector<char> bytes(8u << 20);
    ULONG got = 0;
    ASSERT_TRUE(SUCCEEDED(s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got)));
    stream.assign(bytes.data(), got);
    s->Release();
    storage->Release();
  }
  write_compound(dir / "cut.xls", "Workbook", stream.substr(0, 6u << 20));
  BasicExcel book;
  book.New(1);
  EXPECT_FALSE(book.Load((dir / "cut.xls").wstring().c_str()));
  EXPECT_EQ(FileError::Damaged, book.GetFileError());
  EXPECT_EQ(0, book.GetTotalWorkSheets());
}

// Sheets larger than the reading's first window come from the file whole, through fresh windows
// made present while they are read, whatever the globals say of where each sheet begins: right,
// each said to end far too soon (so that the window grows again and again), or nonsense.
TEST(WorkbookFile, LargeSheetsLoadWholeWhateverTheSheetOffsetsSay) {
  const fs::path dir = tessel_test::scratch_dir("large-sheets");
  constexpr int kRows = 60000, kColumns = 6;
  BasicExcel book;
  book.New(2);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) book.GetWorksheet(0)->Cell(r, c)->SetDouble(r + c / 7.0);
  for (int r = 0; r < 500; ++r) book.GetWorksheet(1)->Cell(r, 1)->SetInteger(-r);
  const Bytes good = stream_of(book);
  ASSERT_GT(good.size(), std::size_t{6} << 20);
  std::vector<std::size_t> at;  // the BOUNDSHEET records' offsets
  for (const RawRecord& r : walk(good))
    if (r.type == 0x0085) at.push_back(r.offset + 4);
  ASSERT_EQ(2u, at.size());
  const std::uint32_t first = u32(good, at[0]), second = u32(good, at[1]);
  const std::uint32_t cases[][2] = {{first, second}, {first, first + 50}, {0xFFFFFFF0, 3}};
  for (const auto& offsets : cases) {
    Bytes patched = good;
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < 4; ++k) patched[at[s] + k] = static_cast<std::uint8_t>(offsets[s] >> (8 * k));
    const fs::path file = dir / ("book" + std::to_string(offsets[1]) + ".xls");
    write_compound(file, "Workbook", std::string(patched.begin(), patched.end()));
    BasicExcel back;
    ASSERT_TRUE(back.Load(file.wstring().c_str())) << BasicExcel::FileErrorText(back.GetFileError());
    ASSERT_EQ(2, back.GetTotalWorkSheets());
    const YExcel::BasicExcelWorksheet& numbers = *back.GetWorksheet(0);
    ASSERT_EQ(kRows, numbers.GetTotalRows());
    ASSERT_EQ(kColumns, numbers.GetTotalCols());
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) ASSERT_EQ(r + c / 7.0, numbers.Cell(r, c)->GetDouble()) << r;
    const YExcel::BasicExcelWorksheet& small = *back.GetWorksheet(1);
    ASSERT_EQ(500, small.GetTotalRows());
    for (int r = 0; r < 500; ++r) ASSERT_EQ(-r, small.Cell(r, 1)->GetInteger()) << r;
  }
}
