// Fuzzes the stream filer's loads. The input is a program and a stream: byte 0 says how many
// program bytes follow and whether the stream fails part-way (and where); each program byte
// is one load. Every load must stay inside its buffers, and a LoadString that yields no
// string must leave the stream where it found it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tessel/filer.h>

#include "host/stream_filer.h"

namespace {

// A memory stream's view whose reads fail once `fail_after` bytes have been read.
class FailingStream final : public IStream {
public:
  FailingStream(IStream* inner, std::size_t fail_after) : inner_(inner), fail_after_(fail_after) {}
  STDMETHOD(QueryInterface)(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(Read)(void* buffer, ULONG count, ULONG* read) override {
    if (read != nullptr) *read = 0;
    if (delivered_ >= fail_after_) return E_FAIL;
    const std::size_t allowed = fail_after_ - delivered_;
    ULONG got = 0;
    HRESULT hr = inner_->Read(buffer, count < allowed ? count : static_cast<ULONG>(allowed), &got);
    delivered_ += got;
    if (read != nullptr) *read = got;
    return hr;
  }
  STDMETHOD(Write)(const void* b, ULONG n, ULONG* w) override { return inner_->Write(b, n, w); }
  STDMETHOD(Seek)(LARGE_INTEGER m, DWORD o, ULARGE_INTEGER* p) override {
    return inner_->Seek(m, o, p);
  }
  STDMETHOD(SetSize)(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHOD(CopyTo)(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(Commit)(DWORD) override { return S_OK; }
  STDMETHOD(Revert)() override { return S_OK; }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Stat)(STATSTG* s, DWORD f) override { return inner_->Stat(s, f); }
  STDMETHOD(Clone)(IStream**) override { return E_NOTIMPL; }

private:
  IStream* inner_;
  std::size_t fail_after_;
  std::size_t delivered_ = 0;
};

std::uint64_t position(IStream* s) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER at{};
  if (FAILED(s->Seek(zero, STREAM_SEEK_CUR, &at))) std::abort();
  return at.QuadPart;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t ops = data[0] & 0x1F;
  const bool failing = (data[0] & 0x80) != 0;
  if (size < 1 + ops + (failing ? 2 : 0)) return 0;
  const std::uint8_t* program = data + 1;
  std::size_t header = 1 + ops;
  std::size_t fail_after = SIZE_MAX;
  if (failing) {
    fail_after = static_cast<std::size_t>(data[header]) | (static_cast<std::size_t>(data[header + 1]) << 8);
    header += 2;
  }

  IStream* memory = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memory))) std::abort();
  if (size > header) memory->Write(data + header, static_cast<ULONG>(size - header), nullptr);
  LARGE_INTEGER start;
  start.QuadPart = 0;
  memory->Seek(start, STREAM_SEEK_SET, nullptr);
  FailingStream faulty(memory, fail_after);
  IStream* stream = failing ? static_cast<IStream*>(&faulty) : memory;

  IQvFiler* filer = nullptr;
  if (FAILED(CreateStreamFiler(nullptr, IID_IQvFiler, reinterpret_cast<void**>(&filer))))
    std::abort();
  filer->Attach(reinterpret_cast<LONG_PTR>(stream));

  // Always at least one LoadString, from the start.
  const std::size_t steps = ops == 0 ? 1 : ops;
  for (std::size_t i = 0; i < steps; ++i) {
    const std::uint8_t op = ops == 0 ? 4 : program[i];
    switch (op % 6) {
      case 0: { double d; filer->LoadDouble(&d); break; }
      case 1: { LONG l; filer->LoadLong(&l); break; }
      case 2: { int v; filer->LoadInt(&v); break; }
      case 3: { ULONG_PTR z; filer->LoadSIZE_T(&z); if (z > 0xFFFFFFFFu) std::abort(); break; }
      case 4: {
        const std::uint64_t before = position(stream);
        BSTR s = reinterpret_cast<BSTR>(1);
        filer->LoadString(&s);
        if (s == nullptr) {
          // Null is either a zero length prefix (4 bytes consumed) or a failure (none).
          const std::uint64_t after = position(stream);
          if (after != before && after != before + 4) std::abort();
        } else {
          const UINT bytes = SysStringByteLen(s);
          if (bytes > 0x100000 - 2) std::abort();
          volatile unsigned sum = 0;
          for (UINT b = 0; b < bytes; ++b) sum = sum + reinterpret_cast<unsigned char*>(s)[b];
          if (position(stream) != before + 4 + bytes + 2) std::abort();
          SysFreeString(s);
        }
        break;
      }
      case 5: {
        std::vector<unsigned char> buffer(op >> 3);
        LONG_PTR address = reinterpret_cast<LONG_PTR>(buffer.data());
        if (!buffer.empty()) filer->LoadBuffer(&address, static_cast<ULONG>(buffer.size()));
        break;
      }
    }
  }
  filer->Release();
  memory->Release();
  return 0;
}
