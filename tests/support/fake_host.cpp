// The fake host components; none of them deletes itself: the test owns them and reads their
// reference counts afterwards.
#include "support/fake_host.h"

#include "platform/text.h"

namespace tessel_test {

// Implements the reference counting, interface lookup and call recording behind the fake COM
// components, plus the registration that lets COM find them. A lookup goes from a registered class
// factory to the fake object it hands out, and each interface pointer given away raises a count
// that starts at 1 for the test's own reference. Text crosses the interfaces as length-counted
// UTF-16 BSTRs and is kept as wide strings inside. A COM apartment has to exist before a factory
// is registered and has to outlast the registration.
std::wstring bstr_text(BSTR text) {
  if (text == nullptr) return {};
  return tessel::platform::from_utf16(
      std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
}

// The length is passed explicitly, so embedded nulls survive and an empty text still gives a real,
// zero-length BSTR. The caller owns the result and frees it with SysFreeString.
BSTR make_bstr(const std::wstring& text) {
  std::u16string units = tessel::platform::to_utf16(text);
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(units.data()),
                           static_cast<UINT>(units.size()));
}

HRESULT FakeObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = interface_for(iid);
  if (*object == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG FakeObject::Release() { return --refs_; }

void* FakeObject::interface_for(REFIID iid) {
  if (iid == IID_IUnknown) return static_cast<IUnknown*>(this);
  // The extra interfaces are answered with the plain IUnknown pointer, so only the three IUnknown
  // methods may be called through them.
  for (const auto& extra : extra_)
    if (extra == iid) return static_cast<IUnknown*>(this);
  return nullptr;
}

namespace {

// The cast to Interface comes before the conversion to void*, because the caller will use the raw
// address as that interface's vtable pointer.
template <typename Self, typename Interface>
HRESULT query(Self* self, REFIID iid, const IID& own, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == own) {
    *object = static_cast<Interface*>(self);
    self->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

}  // namespace

HRESULT FakeCfgOption::QueryInterface(REFIID iid, void** object) {
  return query<FakeCfgOption, IQvCfgInternalOption>(this, iid, IID_IQvCfgInternalOption, object);
}
ULONG FakeCfgOption::Release() { return --refs_; }

HRESULT FakeCfgOption::GetInternalOption(const wchar_t* name, BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  if (name == nullptr) return E_INVALIDARG;
  // Recorded before the lookup, so names that turn out to be missing also show up in asked().
  asked_.push_back(name);
  auto it = options_.find(name);
  if (it == options_.end()) return E_FAIL;
  *value = make_bstr(it->second);
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT FakeCfgOption::SetInternalOption(const wchar_t* name, BSTR value) {
  if (name == nullptr) return E_INVALIDARG;
  // A null BSTR is stored as empty text, so the option then exists and reads back as empty with
  // S_OK, unlike an erased one.
  options_[name] = bstr_text(value);
  return S_OK;
}

HRESULT FakeLocator::QueryInterface(REFIID iid, void** object) {
  return query<FakeLocator, IQvClassFactoryLookup>(this, iid, IID_IQvClassFactoryLookup, object);
}
ULONG FakeLocator::Release() { return --refs_; }

HRESULT FakeLocator::GetClassFactory(BSTR category, BSTR name, IUnknown** out) {
  calls.push_back({bstr_text(category), bstr_text(name), SysStringLen(category),
                   SysStringLen(name)});
  // What is stored and what is returned are independent: with a null factory and result S_OK, the
  // caller sees success while its pointer is left as it was.
  if (out != nullptr && factory != nullptr) {
    factory->AddRef();
    *out = factory;
  }
  return result;
}

HRESULT FakeDraftFactory::QueryInterface(REFIID iid, void** object) {
  return query<FakeDraftFactory, IQvDraftAPIFactory>(this, iid, IID_IQvDraftAPIFactory, object);
}
ULONG FakeDraftFactory::Release() { return --refs_; }

HRESULT FakeDraftFactory::CreateDraftAPI(GUID* clsid, wchar_t* text1, wchar_t* text2,
                                         IUnknown* context, IUnknown** result) {
  ++create_calls;
  last_clsid_address = clsid;
  // The GUID is copied, but the texts, context and result are kept as bare pointers without a
  // reference, so a test may compare them later but may read through them only while the caller's
  // data lives.
  if (clsid != nullptr) last_clsid = *clsid;
  last_text1 = text1;
  last_text2 = text2;
  last_context = context;
  last_result = result;
  if (result != nullptr && context != nullptr) {
    context->AddRef();
    *result = context;
  }
  return E_FAIL;  // the library ignores the result
}

HRESULT FakeClassFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakeClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // The fixed object wins over the maker. QueryInterface adds the caller's reference on top of the
  // one the object already had, and created goes up even if that query then fails.
  IUnknown* made = object_ != nullptr ? object_ : maker_();
  if (made == nullptr) return E_OUTOFMEMORY;
  ++created;
  return made->QueryInterface(iid, object);
}

ClassRegistration::ClassRegistration(const CLSID& clsid, IClassFactory* factory) {
  ok_ = SUCCEEDED(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie_));
}

ClassRegistration::~ClassRegistration() {
  // Only a successful registration has a valid cookie to revoke. COM holds a reference to the
  // factory until then, so the factory must outlive this object.
  if (ok_) CoRevokeClassObject(cookie_);
}

ComApartment::ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
ComApartment::~ComApartment() { CoUninitialize(); }

}  // namespace tessel_test
