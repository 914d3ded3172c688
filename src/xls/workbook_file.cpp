// The workbook's file: a compound file holding the "Workbook" stream, opened by Load and
// SaveAs and held, with exclusive access, until Close.
#include <tessel/basic_excel.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/anon_memory.h"
#include "platform/fs.h"
#include "platform/full_path.h"
#include "platform/storage.h"
#include "platform/text.h"
#include "storage/failure.h"
#include "storage/replacement.h"
#include "xls/records/byte_io.h"
#include "xls/records/piece_reader.h"
#include "xls/records/stream.h"
#include "xls/saving/byte_sink.h"
#include "xls/workbook_internals.h"

namespace YExcel {
namespace {

// How the workbook's file is held while it is open: for writing, by nobody else.
constexpr DWORD kOpenMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The file a path names: made full against the current directory, so that a later Save finds
// the same file, and followed through symbolic links, so that a file put in its place replaces
// the file the link leads to rather than the link.
std::u16string FullPath(const std::u16string& path) {
  const std::wstring given = tessel::platform::from_utf16(path);
  std::wstring full;
  if (!tessel::platform::resolve_full_path(L"", given, full)) full = given;
  return tessel::platform::to_utf16(tessel::platform::resolve_links(full));
}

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

// The stream as a sink that keeps the first failure, so that a save can say why it failed.
class FileSink final : public ByteSink {
public:
  explicit FileSink(IStream* stream) : stream_(stream) {}
  bool Begin(std::uint64_t size) override {
    // Emptied first, so that none of the old content is read back to be kept; then sized, so
    // that the room is claimed once (sectors for ole32, room that is not zero-filled for ours)
    // instead of growing with every piece.
    ULARGE_INTEGER none{}, whole{};
    whole.QuadPart = size;
    LARGE_INTEGER start{};
    return Check(stream_->SetSize(none)) && Check(stream_->SetSize(whole)) &&
           Check(stream_->Seek(start, STREAM_SEEK_SET, nullptr));
  }
  bool Put(const std::uint8_t* data, std::size_t size) override {
    ULONG written = 0;
    if (!Check(stream_->Write(data, static_cast<ULONG>(size), &written))) return false;
    return written == size || Check(STG_E_WRITEFAULT);
  }
  HRESULT result() const { return result_; }

private:
  bool Check(HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(result_)) result_ = hr;
    return SUCCEEDED(hr);
  }
  IStream* stream_;
  HRESULT result_ = S_OK;
};

// The stream read into its buffer in order, as far as its readers have asked and a little
// ahead, each byte at its own offset; except the bytes that are read once (the shared strings),
// which pass through a small window used again and again, so that they never take memory of
// their size.
class StreamLoader final : public StreamFill {
public:
  struct Failure {
    HRESULT hr;  // S_OK: the stream was shorter than it said
  };

  StreamLoader(IStream* stream, tessel::platform::AnonymousMemory& buffer, std::uint64_t size,
               std::uint64_t read)
      : stream_(stream), buffer_(buffer), bytes_(static_cast<std::uint8_t*>(buffer.data())),
        size_(size), read_(read) {}

  const std::uint8_t* Need(std::uint64_t begin, std::uint64_t end) override {
    if (window_ == nullptr) {
      if (end > read_) Read(bytes_ + read_, std::min(size_, std::max(end, read_ + kAhead)) - read_);
      return bytes_ + begin;
    }
    if (begin < windowBegin_) throw Failure{E_UNEXPECTED};
    if (end > read_) {
      // What is still wanted moves to the window's start (a larger window when it does not
      // fit), and the window fills up after it.
      const std::uint64_t keep = read_ > begin ? read_ - begin : 0;
      const std::uint8_t* kept = window_.get() + (read_ - keep - windowBegin_);
      const bool grow = end - begin > capacity_;
      const std::uint64_t grown = grow ? std::max(end - begin, 2 * capacity_) : capacity_;
      const std::uint64_t count =
          std::min({size_ - read_, grown - keep, std::max(end - read_, kAhead)});
      if (grow) {
        // A fresh window, its pages made present by helpers just ahead of the reading.
        auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(grown));
        tessel::platform::PagesAhead ahead;
        ahead.start(bigger.get(), static_cast<std::size_t>(grown));
        ahead.reach(static_cast<std::size_t>(keep));
        std::memcpy(bigger.get(), kept, static_cast<std::size_t>(keep));
        window_ = std::move(bigger);
        capacity_ = grown;
        windowBegin_ = read_ - keep;
        for (std::uint64_t done = 0; done < count;) {
          const std::uint64_t piece = std::min(count - done, kPiece);
          ahead.reach(static_cast<std::size_t>(keep + done + piece));
          Read(window_.get() + keep + done, piece);
          done += piece;
        }
      } else {
        std::memmove(window_.get(), kept, static_cast<std::size_t>(keep));
        windowBegin_ = read_ - keep;
        Read(window_.get() + keep, count);
      }
    }
    return window_.get() + (begin - windowBegin_);
  }

  void ReadOnce(std::uint64_t begin) override { Window(begin); }
  void EndReadOnce(std::uint64_t end) override {
    // What the window holds past the record is the next records': put in place.
    if (read_ > end) std::memcpy(bytes_ + end, window_.get() + (end - windowBegin_), read_ - end);
    window_.reset();
  }
  void Substreams(std::uint64_t begin) override { Window(begin); }

  void Done(std::uint64_t begin, std::uint64_t end) override {
    if (window_ == nullptr)
      buffer_.discard(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
  }

private:
  // From `begin` on, bytes go through the window; those already read move into it.
  void Window(std::uint64_t begin) {
    capacity_ = std::max<std::uint64_t>(kWindow, read_ > begin ? read_ - begin : 0);
    window_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity_));
    windowBegin_ = begin;
    if (read_ > begin) std::memcpy(window_.get(), bytes_ + begin, read_ - begin);
  }

  // The next `count` bytes of the stream into `to`.
  void Read(std::uint8_t* to, std::uint64_t count) {
    while (count > 0) {
      const auto want = static_cast<ULONG>(std::min<std::uint64_t>(count, 0x40000000));
      ULONG got = 0;
      const HRESULT hr = stream_->Read(to, want, &got);
      if (FAILED(hr)) throw Failure{hr};
      if (got == 0) throw Failure{S_OK};
      to += got;
      read_ += got;
      count -= got;
    }
  }

  static constexpr std::uint64_t kAhead = std::uint64_t{256} << 10;
  static constexpr std::uint64_t kWindow = std::uint64_t{4} << 20;
  static constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;  // read at a time into fresh pages
  IStream* stream_;
  tessel::platform::AnonymousMemory& buffer_;
  std::uint8_t* const bytes_;
  const std::uint64_t size_;
  std::uint64_t read_;  // the stream's bytes read so far
  std::unique_ptr<std::uint8_t[]> window_;
  std::uint64_t capacity_ = 0;
  std::uint64_t windowBegin_ = 0;  // the stream offset of the window's first byte
};

FileError ErrorOf(HRESULT hr, bool opening) {
  using tessel::storage::Failure;
  switch (tessel::storage::failure_of(hr, opening)) {
    case Failure::NotFound: return FileError::NotFound;
    case Failure::Locked: return FileError::Locked;
    case Failure::AccessDenied: return FileError::ReadOnly;
    case Failure::NotCompoundFile: return FileError::NotCompoundFile;
    case Failure::Damaged: return FileError::Damaged;
    case Failure::OutOfMemory: return FileError::OutOfMemory;
    case Failure::DiskFull: return FileError::DiskFull;
    case Failure::Moved: return FileError::FileMoved;
    case Failure::None:
    case Failure::Other: break;
  }
  return FileError::Other;
}

}  // namespace

// The workbook into a new "Workbook" stream of `storage`, committed.
HRESULT WorkbookInternals::WriteStream(BasicExcel& book, IStorage* storage) {
  const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  IStream* raw = nullptr;
  HRESULT hr = storage->CreateStream(StreamName(), STGM_CREATE | mode, 0, 0, &raw);
  if (FAILED(hr) || raw == nullptr) return FAILED(hr) ? hr : E_UNEXPECTED;
  StreamPtr stream(raw);
  // The records go into the stream as they are made: a save holds no copy of the stream.
  FileSink sink(stream.get());
  if (!Save(book, sink)) return FAILED(sink.result()) ? sink.result() : STG_E_INSUFFICIENTMEMORY;
  hr = stream->Commit(STGC_DEFAULT);
  if (FAILED(hr)) return hr;
  stream.reset();
  return storage->Commit(STGC_DEFAULT);
}

void BasicExcel::Close() {
  if (file_ != nullptr) file_->Release();
  file_ = nullptr;
  path_.clear();
}

bool BasicExcel::Load(const char* path) { return LoadFrom(NarrowPath(path)); }
bool BasicExcel::Load(const wchar_t* path) { return LoadFrom(WidePath(path)); }

bool BasicExcel::LoadFrom(const std::u16string& path) {
  Close();
  fileError_ = FileError::None;
  const OLECHAR* name = reinterpret_cast<const OLECHAR*>(path.c_str());
  IStorage* storage = nullptr;
  HRESULT hr = StgOpenStorage(name, nullptr, kOpenMode, nullptr, 0, &storage);
  // A file that cannot be written is still read, shared with other readers.
  if (hr == STG_E_ACCESSDENIED)
    hr = StgOpenStorage(name, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &storage);
  if (FAILED(hr) || storage == nullptr) return Fail(ErrorOf(hr, true));
  file_ = storage;
  path_ = FullPath(path);
  WorkbookInternals::Empty(*this);

  IStream* raw = nullptr;
  hr = file_->OpenStream(StreamName(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &raw);
  if (hr == STG_E_FILENOTFOUND) return Fail(FileError::NotBiff8);
  if (FAILED(hr) || raw == nullptr) return Fail(ErrorOf(hr, true));
  StreamPtr stream(raw);
  const FileError error = WorkbookInternals::LoadStream(*this, stream.get());
  return error == FileError::None || Fail(error);
}

// The stream's first record must be a BOF before anything more is read; then exactly the
// size the compound file gives, in memory of its own, read a few megabytes at a time. The
// shared strings are decoded as their bytes arrive, and those bytes go back to the system as
// soon as they are decoded: a text-heavy workbook never holds its strings twice.
FileError WorkbookInternals::LoadStream(BasicExcel& book, IStream* stream) {
  STATSTG stat{};
  HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return ErrorOf(hr, true);
  const std::uint64_t size = stat.cbSize.QuadPart;
  if (size > 0xFFFFFFFFull) return FileError::Damaged;
  std::uint8_t head[4] = {};
  ULONG read = 0;
  if (size < sizeof head) return FileError::NotBiff8;
  hr = stream->Read(head, sizeof head, &read);
  if (FAILED(hr)) return ErrorOf(hr, true);
  if (read != sizeof head) return FileError::Damaged;
  if ((head[0] | (head[1] << 8)) != records::code::BOF) return FileError::NotBiff8;
  tessel::platform::AnonymousMemory buffer;
  if (!buffer.map(static_cast<std::size_t>(size) + 1)) return FileError::OutOfMemory;
  std::memcpy(buffer.data(), head, sizeof head);
  const auto* data = static_cast<const std::uint8_t*>(buffer.data());
  StreamLoader loader(stream, buffer, size, sizeof head);
  records::SharedStringTable sst;
  GlobalsScan scan;
  try {
    scan = DecodeGlobalsSST(data, size, loader, sst);
    return Parse(book, data, size, &loader, &sst, &scan) ? FileError::None : FileError::Damaged;
  } catch (const StreamLoader::Failure& failure) {
    Empty(book);
    return failure.hr == S_OK ? FileError::Damaged : ErrorOf(failure.hr, true);
  } catch (const FormatError&) {
  } catch (const std::bad_alloc&) {
  }
  Empty(book);
  return FileError::Damaged;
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
  fileError_ = FileError::None;
  if (path == nullptr) {
    if (file_ == nullptr) return Fail(FileError::NoFileOpen);
    return SaveInPlace();
  }
  // A complete new file beside the target, put in its place once it is on the disk: whatever
  // fails before that leaves the target as it was.
  Close();
  const std::u16string full = FullPath(*path);
  tessel::storage::FileReplacement replacement(tessel::platform::from_utf16(full));
  IStorage* fresh = nullptr;
  HRESULT hr = replacement.begin(&fresh);
  if (FAILED(hr)) return Fail(ErrorOf(hr, true));
  hr = WorkbookInternals::WriteStream(*this, fresh);
  if (FAILED(hr)) {
    fresh->Release();
    return Fail(ErrorOf(hr, false));
  }
  hr = replacement.finish(fresh, kOpenMode, &file_);
  if (FAILED(hr)) return Fail(ErrorOf(hr, true));
  path_ = full;
  return true;
}

// Save, as SaveAs does it: a complete new file beside the open one, holding everything the open
// file holds besides its workbook stream, and the new workbook; then it takes the open file's
// place and is held open instead. Whatever fails before the switch (a full disk, say) leaves
// the open file as it was, and open; a file written into in place would keep half a workbook.
bool BasicExcel::SaveInPlace() {
  STATSTG stat{};
  HRESULT hr = file_->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return Fail(ErrorOf(hr, false));
  if ((stat.grfMode & (STGM_WRITE | STGM_READWRITE)) == 0) return Fail(FileError::ReadOnly);
  // Only a workbook is saved again: a file that Load refused for want of a "Workbook" stream
  // (an older format, say) stays as it is.
  IStream* old = nullptr;
  hr = file_->OpenStream(StreamName(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &old);
  if (old != nullptr) old->Release();
  if (hr == STG_E_FILENOTFOUND) return Fail(FileError::NotBiff8);
  if (FAILED(hr)) return Fail(ErrorOf(hr, false));
  // The open file must still be the one at its path: POSIX lets it be deleted or renamed away
  // while it is open, and the data would then go where nobody looks for it. Anything that
  // opens there without a sharing conflict is not the file held open.
  const OLECHAR* name = reinterpret_cast<const OLECHAR*>(path_.c_str());
  IStorage* probe = nullptr;
  hr = StgOpenStorage(name, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &probe);
  if (probe != nullptr) probe->Release();
  if (tessel::storage::failure_of(hr, true) != tessel::storage::Failure::Locked)
    return Fail(FileError::FileMoved);

  tessel::storage::FileReplacement replacement(tessel::platform::from_utf16(path_));
  IStorage* fresh = nullptr;
  hr = replacement.begin(&fresh);
  if (FAILED(hr)) return Fail(ErrorOf(hr, true));
  OLECHAR* workbook[] = {const_cast<OLECHAR*>(StreamName()), nullptr};
  hr = file_->CopyTo(0, nullptr, workbook, fresh);
  if (SUCCEEDED(hr)) hr = WorkbookInternals::WriteStream(*this, fresh);
  if (FAILED(hr)) {
    fresh->Release();
    return Fail(ErrorOf(hr, false));
  }
  // Windows renames no file that is open: the old one is let go first, and held again if the
  // new one does not take its place.
  file_->Release();
  file_ = nullptr;
  hr = replacement.finish(fresh, kOpenMode, &file_);
  if (FAILED(hr)) {
    if (!replacement.temporary_path().empty() && file_ == nullptr)
      StgOpenStorage(name, nullptr, kOpenMode, nullptr, 0, &file_);
    if (file_ == nullptr) path_.clear();
    return Fail(ErrorOf(hr, false));
  }
  return true;
}

bool BasicExcel::Fail(FileError error) {
  fileError_ = error;
  return false;
}

const char* BasicExcel::FileErrorText(FileError error) {
  switch (error) {
    case FileError::None: return "no error";
    case FileError::NotFound: return "not found";
    case FileError::Locked: return "locked by another program";
    case FileError::ReadOnly: return "read-only (or access denied)";
    case FileError::NotCompoundFile: return "not a compound file";
    case FileError::NotBiff8: return "not an Excel 97-2003 (BIFF8) workbook";
    case FileError::Damaged: return "damaged";
    case FileError::OutOfMemory: return "out of memory";
    case FileError::DiskFull: return "disk full";
    case FileError::FileMoved: return "the file was deleted or moved away";
    case FileError::NoFileOpen: return "no file open";
    case FileError::Other: break;
  }
  return "failed";
}

}  // namespace YExcel
