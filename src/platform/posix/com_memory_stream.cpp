// CreateStreamOnHGlobal: a growable stream in memory. Clones share the bytes and keep their
// own positions; the bytes go when the last clone is released. Seeking past the end is
// allowed, and a write there fills the gap with zeros.
#include <tessel/win32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr HRESULT kInvalidFunction = static_cast<HRESULT>(0x80030001u);   // STG_E_INVALIDFUNCTION
constexpr HRESULT kInvalidPointer = static_cast<HRESULT>(0x80030009u);    // STG_E_INVALIDPOINTER
constexpr HRESULT kMediumFull = static_cast<HRESULT>(0x80030070u);        // STG_E_MEDIUMFULL
constexpr std::size_t kCopyChunk = 64 * 1024;

// The bytes that a stream and its clones share. size never exceeds capacity, and the bytes between
// the two have no defined value, so whoever raises size must fill them first.
struct Block {
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;

  // Makes room for `wanted` bytes; the bytes past `size` are left as they are.
  bool reserve(std::size_t wanted) {
    if (wanted <= capacity) return true;
    // Doubling keeps many small writes from copying the block each time. A first write of 10 bytes
    // reserves 256, a need of 300 then gives 512, and a need of 2000 gives exactly 2000.
    std::size_t grown = std::max<std::size_t>({wanted, capacity * 2, 256});
    std::unique_ptr<unsigned char[]> fresh(new (std::nothrow) unsigned char[grown]);
    if (!fresh) {
      // When the generous size cannot be had, the exact one may still fit. If that fails too, the
      // old block is untouched.
      grown = wanted;
      fresh.reset(new (std::nothrow) unsigned char[grown]);
      if (!fresh) return false;
    }
    if (size > 0) std::memcpy(fresh.get(), data.get(), size);
    data = std::move(fresh);
    capacity = grown;
    return true;
  }

  bool resize(std::size_t wanted) {
    if (!reserve(wanted)) return false;
    // Growing also clears bytes left from an earlier, larger size, since shrinking keeps the
    // capacity and its contents.
    if (wanted > size) std::memset(data.get() + size, 0, wanted - size);
    size = wanted;
    return true;
  }
};

class MemoryStream final : public IStream {
public:
  MemoryStream(std::shared_ptr<Block> block, std::size_t position)
      : block_(std::move(block)), position_(position) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    // The count is kept in a local because the members are gone after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  STDMETHOD(Read)(void* buffer, ULONG count, ULONG* read) override {
    if (read != nullptr) *read = 0;
    if (buffer == nullptr) return kInvalidPointer;
    const Block& b = *block_;
    std::size_t n = 0;
    // The position may lie past the end, where the subtraction would wrap; then nothing is read.
    // With size 10 and position 8, a request for 5 bytes gets 2, still with S_OK, so callers must
    // look at the count.
    if (position_ < b.size) n = std::min<std::size_t>(count, b.size - position_);
    if (n > 0) std::memcpy(buffer, b.data.get() + position_, n);
    position_ += n;
    if (read != nullptr) *read = static_cast<ULONG>(n);
    return S_OK;
  }

  STDMETHOD(Write)(const void* buffer, ULONG count, ULONG* written) override {
    if (written != nullptr) *written = 0;
    if (buffer == nullptr) return kInvalidPointer;
    // An empty write returns before the gap is filled, so after a seek past the end it does not
    // lengthen the stream.
    if (count == 0) return S_OK;
    Block& b = *block_;
    const std::size_t end = position_ + count;
    if (end < position_) return kMediumFull;
    if (end > b.size) {
      if (!b.reserve(end)) return kMediumFull;
      // With size 4 and position 10, a write of 3 bytes zeroes bytes 4 to 9 and makes the size 13.
      // reserve() does not clear them, and they could hold data from before a SetSize that shrank
      // the stream.
      if (position_ > b.size) std::memset(b.data.get() + b.size, 0, position_ - b.size);
      b.size = end;
    }
    std::memcpy(b.data.get() + position_, buffer, count);
    position_ = end;
    if (written != nullptr) *written = count;
    return S_OK;
  }

  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* result) override {
    long long base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<long long>(position_); break;
      case STREAM_SEEK_END: base = static_cast<long long>(block_->size); break;
      default: return kInvalidFunction;
    }
    long long target;
    // An overflowing or negative target is refused before position_ changes. There is no upper
    // check against the size.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0)
      return kInvalidFunction;
    position_ = static_cast<std::size_t>(target);
    if (result != nullptr) result->QuadPart = position_;
    return S_OK;
  }

  STDMETHOD(SetSize)(ULARGE_INTEGER size) override {
    // Checked before the cast, which could cut the value where size_t has 32 bits. Positions stay
    // as they are, in this stream and in its clones, even when they now lie past the end.
    if (size.QuadPart > SIZE_MAX / 2) return kMediumFull;
    return block_->resize(static_cast<std::size_t>(size.QuadPart)) ? S_OK : kMediumFull;
  }

  // Reads through Read(), so this stream's position moves along. Reaching the end before `count`
  // is still S_OK. After a short or failed write the position is past the whole chunk read, and
  // the two totals show the difference.
  STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                    ULARGE_INTEGER* written) override {
    if (read != nullptr) read->QuadPart = 0;
    if (written != nullptr) written->QuadPart = 0;
    if (target == nullptr) return kInvalidPointer;
    // Through a buffer of its own: the target may be a clone that moves these bytes.
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kCopyChunk]);
    if (!chunk) return E_OUTOFMEMORY;
    ULONGLONG left = count.QuadPart, total_read = 0, total_written = 0;
    while (left > 0) {
      ULONG got = 0;
      Read(chunk.get(), static_cast<ULONG>(std::min<ULONGLONG>(left, kCopyChunk)), &got);
      if (got == 0) break;
      total_read += got;
      ULONG put = 0;
      HRESULT hr = target->Write(chunk.get(), got, &put);
      total_written += put;
      if (FAILED(hr) || put < got) {
        if (read != nullptr) read->QuadPart = total_read;
        if (written != nullptr) written->QuadPart = total_written;
        return FAILED(hr) ? hr : kMediumFull;
      }
      left -= got;
    }
    if (read != nullptr) read->QuadPart = total_read;
    if (written != nullptr) written->QuadPart = total_written;
    return S_OK;
  }

  // Writes go straight into the shared block, so Commit has nothing left to do and Revert undoes
  // nothing.
  STDMETHOD(Commit)(DWORD) override { return S_OK; }
  STDMETHOD(Revert)() override { return S_OK; }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return kInvalidFunction;
  }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return kInvalidFunction;
  }

  // Only the type and the size are filled in. The name stays null whatever the flag asks for, so
  // the caller has none to free.
  STDMETHOD(Stat)(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return kInvalidPointer;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = block_->size;
    return S_OK;
  }

  STDMETHOD(Clone)(IStream** clone) override {
    if (clone == nullptr) return kInvalidPointer;
    *clone = new (std::nothrow) MemoryStream(block_, position_);
    return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
  }

private:
  ~MemoryStream() = default;

  std::shared_ptr<Block> block_;
  std::size_t position_;
  // Starts at one, the reference that the creator receives; AddRef is not called for it.
  std::atomic<ULONG> refs_{1};
};

}  // namespace

// Only a null handle is accepted, so the stream always owns its memory and the delete-on-release
// argument can be ignored.
extern "C" HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL, IStream** stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  if (memory != nullptr) return E_NOTIMPL;
  std::shared_ptr<Block> block;
  // make_shared throws where the other allocations return null, and an exception must not leave a
  // COM function.
  try {
    block = std::make_shared<Block>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *stream = new (std::nothrow) MemoryStream(std::move(block), 0);
  return *stream != nullptr ? S_OK : E_OUTOFMEMORY;
}
