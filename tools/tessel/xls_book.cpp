// Opening workbooks read-only and shared, and telling why a file is not one.
#include "xls_book.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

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
unsigned bof_version(const std::uint8_t* p, std::size_t size) {
  if (size < 6) return 0;
  const std::uint16_t type = get16(p);
  if (type == 0x0809) return get16(p + 4);
  if (type == 0x0409) return 0x0400;
  if (type == 0x0209) return 0x0300;
  if (type == 0x0009) return 0x0200;
  return 0;
}
unsigned bof_version(const std::string& s) {
  return bof_version(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// A stream's bytes: in the caller's string when it keeps them, else in a block of exactly the
// stream's size that goes as soon as the workbook is loaded from it.
struct StreamBytes {
  std::string* kept = nullptr;
  std::unique_ptr<std::uint8_t[]> block;
  std::size_t size = 0;

  const std::uint8_t* data() const {
    return kept != nullptr ? reinterpret_cast<const std::uint8_t*>(kept->data()) : block.get();
  }
  std::size_t length() const { return kept != nullptr ? kept->size() : size; }
};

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

// The stream read straight into one block of the size the compound file gives it, not
// gathered piece by piece; a stream that ends early is cut where it ends.
bool read_stream(IStorage* root, const char* name, StreamBytes& out, HRESULT& hr) {
  if (out.kept != nullptr) return read_stream(root, name, *out.kept, hr);
  IStream* stream = nullptr;
  hr = root->OpenStream(ole_text(name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                        &stream);
  if (FAILED(hr)) return false;
  STATSTG stat{};
  hr = stream->Stat(&stat, STATFLAG_NONAME);
  // A BIFF8 stream is below 4 GiB: its records' offsets are 32-bit.
  if (SUCCEEDED(hr) && stat.cbSize.QuadPart > 0xFFFFFFFFull) hr = STG_E_DOCFILECORRUPT;
  if (SUCCEEDED(hr)) {
    out.size = static_cast<std::size_t>(stat.cbSize.QuadPart);
    out.block.reset(new (std::nothrow) std::uint8_t[out.size + 1]);
    if (out.block == nullptr) hr = STG_E_INSUFFICIENTMEMORY;
  }
  std::size_t done = 0;
  while (SUCCEEDED(hr) && done < out.size) {
    const auto want = static_cast<ULONG>(std::min<std::size_t>(out.size - done, 1u << 30));
    ULONG got = 0;
    hr = stream->Read(out.block.get() + done, want, &got);
    if (got == 0) break;
    done += got;
  }
  out.size = done;
  stream->Release();
  return SUCCEEDED(hr);
}

enum class Streamed { Loaded, NotBiff8, Damaged, Other };

// The "Workbook" stream of `root` into `book` as the library loads its own files (the shared
// strings decoded as their bytes arrive and given back at once, so that a text-heavy workbook
// never holds its strings twice). Other when there is no such stream or it cannot be read in
// order (the caller then reads it whole and says why); NotBiff8 with the version of its first
// BOF record.
Streamed load_streamed(IStorage* root, YExcel::BasicExcel& book, unsigned& version) {
  IStream* raw = nullptr;
  if (FAILED(root->OpenStream(ole_text("Workbook").c_str(), nullptr,
                              STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &raw)) ||
      raw == nullptr)
    return Streamed::Other;
  std::unique_ptr<IStream, void (*)(IStream*)> stream(raw, [](IStream* s) { s->Release(); });
  std::uint8_t head[8] = {};
  ULONG read = 0;
  if (FAILED(stream->Read(head, sizeof head, &read)) || read != sizeof head) return Streamed::Other;
  version = bof_version(head, sizeof head);
  if (version != 0x0600) return Streamed::NotBiff8;
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return Streamed::Other;
  switch (YExcel::WorkbookInternals::LoadStream(book, stream.get())) {
    case YExcel::FileError::None: return Streamed::Loaded;
    case YExcel::FileError::Damaged: return Streamed::Damaged;
    default: return Streamed::Other;
  }
}

const char* const kOldExcel = "Tessel reads Excel 97-2003 workbooks (BIFF8) only";

}  // namespace

int xls_fail(const std::string& message) {
  std::fprintf(stderr, "tessel xls: %s\n", message.c_str());
  return 1;
}

namespace {

bool load_book(YExcel::BasicExcel& book, const std::string& path, StreamBytes& stream,
               std::string& error) {
  NamedInput input;
  if (!input.open(path, error)) return false;
  const std::string shown = path == "-" ? "standard input" : "'" + path + "'";
  std::string head;
  {
    // The first bytes decide what the file is.
    platform::File file;
    if (!file.open(input.path(), platform::File::Mode::Read)) {
      const std::string reason = platform::last_error_text();
      // A compound file that another program holds (Excel, or a docfile opened exclusively)
      // is said to be locked, in the same words on every target.
      IStorage* held = nullptr;
      const std::u16string units = platform::to_utf16(input.path());
      const OleString name(units.begin(), units.end());
      const HRESULT hr = StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                        nullptr, 0, &held);
      if (held != nullptr) held->Release();
      error = "cannot open " + shown + ": " +
              (hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION ? storage_failure(hr)
                                                                       : reason);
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
      std::string whole;
      std::string& bytes = stream.kept != nullptr ? *stream.kept : whole;
      if (!platform::read_file(input.path(), bytes)) {
        error = "cannot read " + shown + ": " + platform::last_error_text();
        return false;
      }
      if (YExcel::WorkbookStreamAccess::Load(
              book, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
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
  if (stream.kept == nullptr) {
    unsigned version = 0;
    const Streamed streamed = load_streamed(root, book, version);
    if (streamed != Streamed::Other) root->Release();
    switch (streamed) {
      case Streamed::Loaded: return true;
      case Streamed::NotBiff8:
        error = version == 0x0500 ? shown + " is an Excel 5.0/95 workbook (BIFF5/7); " + kOldExcel
                                  : shown + " holds a \"Workbook\" stream that is not BIFF8";
        return false;
      case Streamed::Damaged:
        error = shown + " is a damaged workbook: its \"Workbook\" stream cannot be read";
        return false;
      case Streamed::Other: break;
    }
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
  const unsigned version = bof_version(stream.data(), stream.length());
  if (version != 0x0600) {
    error = version == 0x0500 ? shown + " is an Excel 5.0/95 workbook (BIFF5/7); " + kOldExcel
                              : shown + " holds a \"Workbook\" stream that is not BIFF8";
    return false;
  }
  if (!YExcel::WorkbookStreamAccess::Load(book, stream.data(), stream.length())) {
    error = shown + " is a damaged workbook: its \"Workbook\" stream cannot be read";
    return false;
  }
  return true;
}

}  // namespace

bool open_book(YExcel::BasicExcel& book, const std::string& path, std::string& stream,
               std::string& error) {
  StreamBytes bytes;
  bytes.kept = &stream;
  return load_book(book, path, bytes, error);
}

bool open_book(YExcel::BasicExcel& book, const std::string& path, std::string& error) {
  StreamBytes bytes;
  return load_book(book, path, bytes, error);
}

}  // namespace tessel::cli
