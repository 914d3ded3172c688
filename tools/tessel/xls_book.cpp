// Opening workbooks read-only, and the value records the cell objects leave out.
#include "xls_book.h"

#include <cstdio>

#include "input_file.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "platform/text.h"
#include "xls/workbook_io.h"

namespace tessel::cli {
namespace {

using OleString = std::basic_string<OLECHAR>;

OleString ole_text(const char* text) {
  OleString out;
  for (const char* p = text; *p != 0; ++p) out.push_back(static_cast<OLECHAR>(*p));
  return out;
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The version field of a leading BOF record (0x0600 for BIFF8), or 0 when there is none.
//   09 08 10 00 | 00 06 05 00 ...  => 0x0600 (BIFF8 globals)
//   09 08 08 00 | 00 05 05 00 ...  => 0x0500 (BIFF5/7)
//   09 04 ... / 09 02 ... / 09 00 ...  => BIFF4 / BIFF3 / BIFF2: 0x0400, 0x0300, 0x0200
unsigned bof_version(const std::string& s) {
  if (s.size() < 6) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::uint16_t type = get16(p);
  if (type == 0x0809) return get16(p + 4);
  if (type == 0x0409) return 0x0400;
  if (type == 0x0209) return 0x0300;
  if (type == 0x0009) return 0x0200;
  return 0;
}

bool read_stream(IStorage* root, const char* name, std::string& out, HRESULT& hr) {
  IStream* stream = nullptr;
  hr = root->OpenStream(ole_text(name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                        &stream);
  if (FAILED(hr)) return false;
  out.clear();
  char buffer[65536];
  ULONG got = 0;
  while (SUCCEEDED(hr = stream->Read(buffer, sizeof buffer, &got)) && got > 0)
    out.append(buffer, got);
  stream->Release();
  return SUCCEEDED(hr);
}

const char* const kOldExcel = "Tessel reads Excel 97-2003 workbooks (BIFF8) only";

}  // namespace

int xls_fail(const std::string& message) {
  std::fprintf(stderr, "tessel xls: %s\n", message.c_str());
  return 1;
}

bool open_book(YExcel::BasicExcel& book, const std::string& path, std::string& stream,
               std::string& error) {
  NamedInput input;
  if (!input.open(path, error)) return false;
  const std::string shown = path == "-" ? "standard input" : "'" + path + "'";
  std::string head;
  {
    // The first bytes decide what the file is.
    platform::File file;
    if (!file.open(input.path(), platform::File::Mode::Read)) {
      error = "cannot open " + shown + ": " + platform::last_error_text();
      return false;
    }
    char buffer[8];
    const std::int64_t n = file.read(buffer, sizeof buffer);
    if (n > 0) head.assign(buffer, static_cast<std::size_t>(n));
  }
  if (!has_compound_signature(head)) {
    // A bare workbook stream, as `tessel storage cat` writes it.
    const unsigned version = bof_version(head);
    if (version == 0x0600) {
      if (!platform::read_file(input.path(), stream)) {
        error = "cannot read " + shown + ": " + platform::last_error_text();
        return false;
      }
      if (YExcel::WorkbookStreamAccess::Load(
              book, reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()))
        return true;
      error = shown + " is a damaged workbook stream";
      return false;
    }
    if (version != 0) {
      error = shown + " is a workbook of Excel 4.0 or earlier; " + kOldExcel;
      return false;
    }
    const std::string why = not_a_compound_file(head);
    error = shown + " " + why +
            (why.find("Tessel reads") == std::string::npos ? ": not an Excel 97-2003 workbook" : "");
    return false;
  }
  IStorage* root = nullptr;
  const std::u16string units = platform::to_utf16(input.path());
  const OleString name(units.begin(), units.end());
  HRESULT hr = StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                              &root);
  if (FAILED(hr)) {
    error = "cannot open " + shown + ": " + storage_failure(hr);
    return false;
  }
  std::string other;
  const bool found = read_stream(root, "Workbook", stream, hr);
  const bool biff5 = !found && read_stream(root, "Book", other, hr);
  root->Release();
  if (biff5) {
    error = shown + " is an Excel 5.0/95 workbook (BIFF5/7); " + kOldExcel;
    return false;
  }
  if (!found) {
    error = shown + " is a compound file without a \"Workbook\" stream: not an Excel workbook";
    return false;
  }
  const unsigned version = bof_version(stream);
  if (version != 0x0600) {
    error = version == 0x0500 ? shown + " is an Excel 5.0/95 workbook (BIFF5/7); " + kOldExcel
                              : shown + " holds a \"Workbook\" stream that is not BIFF8";
    return false;
  }
  if (!YExcel::WorkbookStreamAccess::Load(
          book, reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size())) {
    error = shown + " is a damaged workbook: its \"Workbook\" stream cannot be read";
    return false;
  }
  return true;
}

}  // namespace tessel::cli
