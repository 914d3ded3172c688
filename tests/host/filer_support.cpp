// Helpers for the stream filer's tests (see filer_support.h).
#include "host/filer_support.h"

#include <cstring>

namespace filer_test {

// These helpers turn readable hex into bytes and back, build in-memory streams and filers for the
// tests, and observe a stream without disturbing it. Functions that return an interface pointer
// hand over one reference, which the caller must release. A wrapper stream at the end forwards to
// such an in-memory stream but fails reads after a set number of bytes and writes past a set
// position.
Bytes hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10
          : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    // Anything that is not a hex digit is skipped, even between the two digits of a byte, so
    // spacing is free. A single digit left over at the end is dropped.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string to_hex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned: with a signed char, 0xE0 >> 4 would be negative and index outside digits,
  // where here it gives 14.
  for (unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

IStream* stream_with(const Bytes& bytes, std::uint64_t position) {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  if (!bytes.empty()) {
    EXPECT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
  }
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  // Writing left the position after the last byte, so it has to be set explicitly for the first
  // read to find data.
  EXPECT_EQ(s->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
  return s;
}

// A seek of zero from the current place reports the position without moving it.
std::uint64_t position_of(IStream* stream) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER at;
  EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &at), S_OK);
  return at.QuadPart;
}

Bytes contents(IStream* stream) {
  // Saved here and restored at the end, so a test can look at the contents between two filer
  // calls.
  const std::uint64_t was = position_of(stream);
  STATSTG st;
  EXPECT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
  Bytes out(static_cast<std::size_t>(st.cbSize.QuadPart), '\0');
  LARGE_INTEGER at;
  at.QuadPart = 0;
  stream->Seek(at, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  if (!out.empty()) stream->Read(out.data(), static_cast<ULONG>(out.size()), &got);
  // Cut to what was really read, so a short read does not leave zero bytes that look like data.
  out.resize(got);
  at.QuadPart = static_cast<LONGLONG>(was);
  stream->Seek(at, STREAM_SEEK_SET, nullptr);
  return out;
}

// Release returns the count that remains, so the pair reads the number without changing it: with
// one holder it goes to 2 and back to 1.
ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

IQvFiler* make_filer(IStream* stream) {
  IQvFiler* f = nullptr;
  EXPECT_EQ(CreateStreamFiler(nullptr, IID_IQvFiler, reinterpret_cast<void**>(&f)), S_OK);
  // With a null stream the filer comes back unattached, for tests that attach one themselves.
  if (f != nullptr && stream != nullptr) {
    EXPECT_EQ(f->Attach(reinterpret_cast<LONG_PTR>(stream)), S_OK);
  }
  return f;
}

// Widens character by character, which is right for ASCII text only.
OleString ole(std::string_view ascii) { return OleString(ascii.begin(), ascii.end()); }

// Goes by the stored length, so embedded zeros survive. Null and empty strings both come out
// empty; a test that must tell them apart has to check the pointer.
OleString text_of(BSTR s) { return s == nullptr ? OleString() : OleString(s, SysStringLen(s)); }

namespace {

class FailingStream final : public IStream {
public:
  // Takes over the caller's reference to inner without adding one; the last Release gives it back.
  FailingStream(IStream* inner, std::size_t fail_after, int* read_calls, std::size_t write_room)
      : inner_(inner), fail_after_(fail_after), read_calls_(read_calls), write_room_(write_room) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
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
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    ULONG left = --refs_;
    if (left == 0) {
      inner_->Release();
      delete this;
    }
    return left;
  }
  // With fail_after 6, reads of 4 bytes deliver 4, then 2, and then fail. The budget counts bytes
  // delivered, not the position, so seeking back does not renew it.
  STDMETHOD(Read)(void* buffer, ULONG count, ULONG* read) override {
    if (read_calls_ != nullptr) ++*read_calls_;
    if (read != nullptr) *read = 0;
    if (delivered_ >= fail_after_) return E_FAIL;
    const std::size_t allowed = fail_after_ - delivered_;
    ULONG got = 0;
    HRESULT hr = inner_->Read(buffer, static_cast<ULONG>(count < allowed ? count : allowed), &got);
    delivered_ += got;
    if (read != nullptr) *read = got;
    return hr;
  }
  STDMETHOD(Write)(const void* b, ULONG n, ULONG* w) override {
    if (w != nullptr) *w = 0;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER at{};
    inner_->Seek(zero, STREAM_SEEK_CUR, &at);
    // The limit is on the position reached, and a write is refused whole: with room for 10 and the
    // position at 8, 2 bytes fit but 4 write nothing.
    if (at.QuadPart + n > write_room_) return static_cast<HRESULT>(0x80030070u);  // medium full
    return inner_->Write(b, n, w);
  }
  STDMETHOD(Seek)(LARGE_INTEGER m, DWORD o, ULARGE_INTEGER* p) override { return inner_->Seek(m, o, p); }
  STDMETHOD(SetSize)(ULARGE_INTEGER n) override { return inner_->SetSize(n); }
  // Goes straight to the inner stream, so bytes copied this way do not count against the read
  // budget.
  STDMETHOD(CopyTo)(IStream* t, ULARGE_INTEGER n, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return inner_->CopyTo(t, n, r, w);
  }
  STDMETHOD(Commit)(DWORD f) override { return inner_->Commit(f); }
  STDMETHOD(Revert)() override { return inner_->Revert(); }
  STDMETHOD(LockRegion)(ULARGE_INTEGER o, ULARGE_INTEGER n, DWORD t) override {
    return inner_->LockRegion(o, n, t);
  }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER o, ULARGE_INTEGER n, DWORD t) override {
    return inner_->UnlockRegion(o, n, t);
  }
  STDMETHOD(Stat)(STATSTG* s, DWORD f) override { return inner_->Stat(s, f); }
  STDMETHOD(Clone)(IStream**) override { return E_NOTIMPL; }

private:
  // Private, so the object can only end through Release.
  ~FailingStream() = default;
  IStream* inner_;
  std::size_t fail_after_;
  // May be null; otherwise it points to the test's own counter, which must outlive the stream.
  // Failed reads are counted too.
  int* read_calls_;
  std::size_t write_room_;
  std::size_t delivered_ = 0;
  // Starts at 1 for the reference that the creator receives.
  ULONG refs_ = 1;
};

}  // namespace

IStream* failing_stream(const Bytes& bytes, std::size_t fail_after, int* read_calls,
                        std::size_t write_room) {
  return new FailingStream(stream_with(bytes), fail_after, read_calls, write_room);
}

}  // namespace filer_test
