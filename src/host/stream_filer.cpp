// CQvIStreamFiler: the stream filer COM object. It borrows the IStream it is attached to and
// writes values on it as plain little-endian bytes; its dispatch side runs over the type
// information of IQvFiler. It may be aggregated, and it holds the module lock while it lives.
#include "host/stream_filer.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include <tessel/filer.h>

#include "host/filer_members.h"
#include "module/module_lock.h"
#include "platform/type_info.h"

// The values are laid out by copying their memory: both targets are little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

// A string longer than this (its length prefix counts the terminator) is taken for garbage.
constexpr std::uint32_t kMaxStringBytes = 0x100000;

// One copy of the type information for every filer; it is never released, as the library
// can be unloaded only once the process no longer uses it.
HRESULT filer_type_info(ITypeInfo** out) {
  struct Loaded {
    ITypeInfo* info = nullptr;
    HRESULT hr = E_FAIL;
  };
  static const Loaded loaded = [] {
    Loaded l;
    l.hr = tessel::platform::load_type_info(tessel::host::filer_dispatch_interface(), &l.info);
    return l;
  }();
  *out = loaded.info;
  return loaded.hr;
}

const tessel::platform::DispatchMember* find_member(DISPID id) {
  const auto& table = tessel::host::filer_dispatch_interface();
  for (unsigned i = 0; i < table.member_count; ++i)
    if (table.members[i].id == id) return &table.members[i];
  return nullptr;
}

class CQvIStreamFiler final : public IQvFiler {
public:
  explicit CQvIStreamFiler(IUnknown* outer) : inner_(this), outer_(outer ? outer : &inner_) {
    tessel::module::lock();
  }

  IUnknown* inner() { return &inner_; }

  // IUnknown, delegating to the outer object when aggregated.
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return outer_->QueryInterface(iid, out); }
  STDMETHOD_(ULONG, AddRef)() override { return outer_->AddRef(); }
  STDMETHOD_(ULONG, Release)() override { return outer_->Release(); }

  // IDispatch.
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT index, LCID, ITypeInfo** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeInfo* info = nullptr;
    HRESULT hr = filer_type_info(&info);
    if (FAILED(hr)) return hr;
    info->AddRef();
    *out = info;
    return S_OK;
  }
  STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = filer_type_info(&info);
    if (FAILED(hr)) return hr;
    return info->GetIDsOfNames(names, count, ids);
  }
  STDMETHOD(Invoke)(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* exception, UINT* arg_error) override {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (params == nullptr) return E_INVALIDARG;
    // The count is checked here, the same on every system: some Invoke implementations pass
    // surplus arguments over silently. An [out, retval] is never an argument.
    if (const auto* m = find_member(id)) {
      const unsigned declared = m->param_count;
      const bool retval = declared > 0 && (m->params[declared - 1].flags & PARAMFLAG_FRETVAL) != 0;
      if (params->cArgs != declared - (retval ? 1 : 0)) return DISP_E_BADPARAMCOUNT;
    }
    ITypeInfo* info = nullptr;
    HRESULT hr = filer_type_info(&info);
    if (FAILED(hr)) return hr;
    return info->Invoke(static_cast<IQvFiler*>(this), id, flags, params, result, exception,
                        arg_error);
  }

  // IQvFiler.
  STDMETHOD(SaveDouble)(double i_dVal) override { return save(&i_dVal, sizeof i_dVal); }
  STDMETHOD(SaveLong)(LONG i_lVal) override { return save(&i_lVal, sizeof i_lVal); }
  STDMETHOD(SaveInt)(int i_iVal) override { return save(&i_iVal, sizeof i_iVal); }
  STDMETHOD(SaveBuffer)(LONG_PTR i_pBuffer, ULONG i_ulNum) override {
    if (i_pBuffer == 0 && i_ulNum != 0) return E_POINTER;
    return save(reinterpret_cast<const void*>(i_pBuffer), i_ulNum);
  }
  STDMETHOD(LoadDouble)(double* o_pdVal) override { return load(o_pdVal, sizeof *o_pdVal); }
  STDMETHOD(LoadLong)(LONG* o_plVal) override { return load(o_plVal, sizeof *o_plVal); }
  STDMETHOD(LoadInt)(int* o_piVal) override { return load(o_piVal, sizeof *o_piVal); }
  STDMETHOD(LoadBuffer)(LONG_PTR* o_pBuffer, ULONG i_ulNum) override {
    if (o_pBuffer == nullptr) return E_POINTER;
    if (*o_pBuffer == 0 && i_ulNum != 0) return E_POINTER;
    return load(reinterpret_cast<void*>(*o_pBuffer), i_ulNum);
  }
  STDMETHOD(Attach)(LONG_PTR i_pUnkown) override {
    stream_ = reinterpret_cast<IStream*>(i_pUnkown);
    return S_OK;
  }
  STDMETHOD(Detach)(LONG_PTR* o_ppUnkown) override {
    if (o_ppUnkown == nullptr) return E_POINTER;
    *o_ppUnkown = reinterpret_cast<LONG_PTR>(stream_);
    stream_ = nullptr;
    return S_OK;
  }
  STDMETHOD(SaveString)(BSTR i_bsString) override;
  STDMETHOD(LoadString)(BSTR* o_pbsString) override;
  STDMETHOD(SaveSIZE_T)(ULONG_PTR i_sztVal) override {
    const auto low = static_cast<std::uint32_t>(i_sztVal);
    return save(&low, sizeof low);
  }
  STDMETHOD(LoadSIZE_T)(ULONG_PTR* o_psztVal) override {
    if (o_psztVal == nullptr) return E_POINTER;
    if (stream_ == nullptr) return E_UNEXPECTED;
    std::uint32_t low = 0;
    stream_->Read(&low, sizeof low, nullptr);
    *o_psztVal = low;
    return S_OK;
  }

private:
  // The non-delegating unknown: the object's identity and lifetime.
  class Inner final : public IUnknown {
  public:
    explicit Inner(CQvIStreamFiler* owner) : owner_(owner) {}
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
      if (out == nullptr) return E_POINTER;
      if (iid == IID_IUnknown) {
        *out = static_cast<IUnknown*>(this);
      } else if (iid == IID_IDispatch || iid == IID_IQvFiler) {
        *out = static_cast<IQvFiler*>(owner_);
      } else {
        *out = nullptr;
        return E_NOINTERFACE;
      }
      static_cast<IUnknown*>(*out)->AddRef();
      return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
    STDMETHOD_(ULONG, Release)() override {
      const ULONG left = --refs_;
      if (left == 0) delete owner_;
      return left;
    }

  private:
    CQvIStreamFiler* owner_;
    ULONG refs_ = 1;  // one apartment: not guarded
  };

  ~CQvIStreamFiler() { tessel::module::unlock(); }

  // A failed or short write is not reported: the interface's callers do not expect it.
  HRESULT save(const void* bytes, ULONG count) {
    if (stream_ == nullptr) return E_UNEXPECTED;
    stream_->Write(bytes, count, nullptr);
    return S_OK;
  }
  // Reads straight into the target: a short read leaves the rest of it as it was.
  HRESULT load(void* target, ULONG count) {
    if (target == nullptr) return E_POINTER;
    if (stream_ == nullptr) return E_UNEXPECTED;
    stream_->Read(target, count, nullptr);
    return S_OK;
  }

  Inner inner_;
  IUnknown* outer_;
  IStream* stream_ = nullptr;  // borrowed: attaching adds no reference
};

HRESULT CQvIStreamFiler::SaveString(BSTR i_bsString) {
  if (stream_ == nullptr) return S_OK;
  // The text ends at its first zero unit; the unit there is written as the terminator.
  std::uint32_t units = 0;
  if (i_bsString != nullptr)
    while (i_bsString[units] != 0) ++units;
  const std::uint32_t length =
      i_bsString == nullptr ? 0 : (units + 1) * static_cast<std::uint32_t>(sizeof(OLECHAR));
  ULONG written = 0;
  HRESULT hr = stream_->Write(&length, sizeof length, &written);
  if (SUCCEEDED(hr) && written == sizeof length && length != 0)
    stream_->Write(i_bsString, length, nullptr);
  return S_OK;
}

HRESULT CQvIStreamFiler::LoadString(BSTR* o_pbsString) {
  if (o_pbsString == nullptr) return E_POINTER;
  *o_pbsString = nullptr;
  if (stream_ == nullptr) return S_OK;

  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER start;
  const bool noted = SUCCEEDED(stream_->Seek(zero, STREAM_SEEK_CUR, &start));

  BSTR text = nullptr;
  const bool ok = [&] {
    std::uint32_t length = 0;
    ULONG got = 0;
    if (FAILED(stream_->Read(&length, sizeof length, &got)) || got != sizeof length) return false;
    if (length == 0) return true;
    if (length == 1 || length > kMaxStringBytes) return false;
    // The text and its terminator in one read: a string of L - 2 bytes has room for the two
    // zero bytes after it, which must be what the stream holds there.
    const ULONG text_bytes = length - 2;
    text = SysAllocStringByteLen(nullptr, text_bytes);
    if (text == nullptr) return false;
    got = 0;
    if (FAILED(stream_->Read(text, length, &got)) || got != length) return false;
    const auto* end = reinterpret_cast<const unsigned char*>(text) + text_bytes;
    return end[0] == 0 && end[1] == 0;
  }();

  if (ok) {
    *o_pbsString = text;
    return S_OK;
  }
  SysFreeString(text);
  if (noted) {
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
    stream_->Seek(back, STREAM_SEEK_SET, nullptr);
  }
  return S_OK;
}

}  // namespace

HRESULT CreateStreamFiler(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  auto* filer = new (std::nothrow) CQvIStreamFiler(outer);
  if (filer == nullptr) return E_OUTOFMEMORY;
  IUnknown* inner = filer->inner();
  const HRESULT hr = inner->QueryInterface(iid, out);
  inner->Release();
  return hr;
}
