// The workbook's file: a compound file holding the "Workbook" stream, opened by Load and
// SaveAs and held, with exclusive access, until Close.
#include <tessel/basic_excel.h>

#include <memory>
#include <string>

#include "platform/anon_memory.h"
#include "platform/storage.h"
#include "platform/text.h"
#include "xls/saving/byte_sink.h"
#include "xls/workbook_internals.h"

namespace YExcel {
namespace {

const OLECHAR* StreamName() {
  static const std::u16string name = u"Workbook";
  return reinterpret_cast<const OLECHAR*>(name.c_str());
}

std::u16string WidePath(const wchar_t* path) {
  return tessel::platform::to_utf16(path != nullptr ? path : L"");
}

// 8-bit paths are in the ANSI code page (UTF-8 on POSIX).
std::u16string NarrowPath(const char* path) {
  return tessel::platform::to_utf16(tessel::platform::from_ansi(path != nullptr ? path : ""));
}

template <class T>
struct ComRelease {
  void operator()(T* p) const {
    if (p != nullptr) p->Release();
  }
};
using StreamPtr = std::unique_ptr<IStream, ComRelease<IStream>>;

}  // namespace

void BasicExcel::Close() {
  if (file_ != nullptr) file_->Release();
  file_ = nullptr;
}

bool BasicExcel::Load(const char* path) { return LoadFrom(NarrowPath(path)); }
bool BasicExcel::Load(const wchar_t* path) { return LoadFrom(WidePath(path)); }

bool BasicExcel::LoadFrom(const std::u16string& path) {
  Close();
  IStorage* storage = nullptr;
  if (FAILED(StgOpenStorage(reinterpret_cast<const OLECHAR*>(path.c_str()), nullptr,
                            STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage)) ||
      storage == nullptr)
    return false;
  file_ = storage;
  workbook_ = Workbook();
  worksheets_.clear();
  yesheets_.clear();

  // The whole stream at once, in memory of its own: a large stream fills it with few page
  // faults, and it goes back to the system as soon as the cells are built.
  tessel::platform::AnonymousMemory buffer;
  std::uint64_t size = 0;
  {
    IStream* raw = nullptr;
    if (FAILED(file_->OpenStream(StreamName(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                 &raw)) ||
        raw == nullptr)
      return false;
    StreamPtr stream(raw);
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
    size = stat.cbSize.QuadPart;
    if (size > 0xFFFFFFFFull) return false;
    if (!buffer.map(static_cast<std::size_t>(size) + 1)) return false;
    buffer.prefer_large_pages();
    ULONG read = 0;
    if (size != 0 && (FAILED(stream->Read(buffer.data(), static_cast<ULONG>(size), &read)) ||
                      read != size))
      return false;
  }
  return WorkbookInternals::Parse(*this, static_cast<const std::uint8_t*>(buffer.data()), size);
}

bool BasicExcel::Save() { return SaveTo(nullptr); }
bool BasicExcel::SaveAs(const char* path) {
  const std::u16string p = NarrowPath(path);
  return SaveTo(&p);
}
bool BasicExcel::SaveAs(const wchar_t* path) {
  const std::u16string p = WidePath(path);
  return SaveTo(&p);
}

bool BasicExcel::SaveTo(const std::u16string* path) {
  const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  if (path != nullptr) {
    Close();
    IStorage* storage = nullptr;
    if (FAILED(StgCreateDocfile(reinterpret_cast<const OLECHAR*>(path->c_str()),
                                STGM_CREATE | mode, 0, &storage)) ||
        storage == nullptr)
      return false;
    file_ = storage;
    IStream* raw = nullptr;
    if (FAILED(file_->CreateStream(StreamName(), STGM_CREATE | mode, 0, 0, &raw)) ||
        raw == nullptr)
      return false;
    raw->Release();
  }
  if (file_ == nullptr) return false;

  IStream* raw = nullptr;
  if (FAILED(file_->OpenStream(StreamName(), nullptr, mode, 0, &raw)) || raw == nullptr)
    return false;
  StreamPtr stream(raw);
  // The records go into the stream as they are made: a save holds no copy of the stream.
  StreamSink sink(stream.get());
  if (!WorkbookInternals::Save(*this, sink) || FAILED(stream->Commit(STGC_DEFAULT))) return false;
  stream.reset();
  return SUCCEEDED(file_->Commit(STGC_DEFAULT));
}

}  // namespace YExcel
