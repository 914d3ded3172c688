// Stand-ins for the host's COM components, for tests of the library's host services: objects
// that count their references and record the calls the library makes, class factories for
// them, and registration of those factories with CoRegisterClassObject under the components'
// class identifiers (both targets).
#pragma once

#include <tessel/host_components.h>
#include <tessel/win32.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tessel_test {

// A BSTR's text as wide text.
std::wstring bstr_text(BSTR text);
BSTR make_bstr(const std::wstring& text);

// IUnknown with a reference count the test can read; answers IUnknown and the interfaces
// `extra` names.
class FakeObject : public IUnknown {
public:
  explicit FakeObject(std::vector<IID> extra = {}) : extra_(std::move(extra)) {}
  virtual ~FakeObject() = default;
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override;
  // The count without the test's own reference (the one it was made with).
  ULONG refs() const { return refs_; }

protected:
  // The interface pointer for `iid` when this object offers it.
  virtual void* interface_for(REFIID iid);

private:
  std::vector<IID> extra_;
  ULONG refs_ = 1;
};

// Objects of a fake component are kept alive by the test that made them; the library's
// references come on top of the test's one.
template <typename Base>
class FakeDispatch : public Base {
public:
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

// The configuration-option object: named texts; GetInternalOption fails for a missing name.
class FakeCfgOption : public FakeDispatch<IQvCfgInternalOption> {
public:
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetInternalOption)(const wchar_t* name, BSTR* value) override;
  STDMETHOD(SetInternalOption)(const wchar_t* name, BSTR value) override;

  void set(const std::wstring& name, const std::wstring& value) { options_[name] = value; }
  void erase(const std::wstring& name) { options_.erase(name); }
  ULONG refs() const { return refs_; }
  // The names asked for, in order.
  const std::vector<std::wstring>& asked() const { return asked_; }

private:
  std::map<std::wstring, std::wstring> options_;
  std::vector<std::wstring> asked_;
  ULONG refs_ = 1;
};

// The component factory locator's lookup: hands out `factory` for every lookup and records
// each call's category and name (text and BSTR length).
class FakeLocator : public FakeDispatch<IQvClassFactoryLookup> {
public:
  struct Call {
    std::wstring category;
    std::wstring name;
    UINT category_length;
    UINT name_length;
  };

  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(RegisterClassFactory)(BSTR, BSTR, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(RevokeClassFactory)(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(GetCategoryCount)(LONG*) override { return E_NOTIMPL; }
  STDMETHOD(GetFactoryCount)(BSTR, LONG*) override { return E_NOTIMPL; }
  STDMETHOD(GetClassFactory)(BSTR category, BSTR name, IUnknown** factory) override;

  ULONG refs() const { return refs_; }
  IUnknown* factory = nullptr;      // handed out with a reference; null stores nothing
  HRESULT result = S_OK;            // what GetClassFactory returns
  std::vector<Call> calls;

private:
  ULONG refs_ = 1;
};

// The drawing interface factory: counts InitFactory, records CreateDraftAPI's arguments.
class FakeDraftFactory : public FakeDispatch<IQvDraftAPIFactory> {
public:
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(InitFactory)() override {
    ++init_calls;
    return E_FAIL;  // the library ignores the result
  }
  STDMETHOD(ResetFactory)() override { return E_NOTIMPL; }
  STDMETHOD(CreateDraftAPI)(GUID* clsid, wchar_t* text1, wchar_t* text2, IUnknown* context,
                            IUnknown** result) override;

  ULONG refs() const { return refs_; }
  int init_calls = 0;
  int create_calls = 0;
  GUID last_clsid{};
  GUID* last_clsid_address = nullptr;
  wchar_t* last_text1 = nullptr;
  wchar_t* last_text2 = nullptr;
  IUnknown* last_context = nullptr;
  IUnknown** last_result = nullptr;

private:
  ULONG refs_ = 1;
};

// A class factory that hands out one object the test owns (a new reference each time) and
// counts CreateInstance calls; or, with a maker, a new object each time.
class FakeClassFactory : public IClassFactory {
public:
  explicit FakeClassFactory(IUnknown* object) : object_(object) {}
  explicit FakeClassFactory(std::function<IUnknown*()> maker) : maker_(std::move(maker)) {}
  virtual ~FakeClassFactory() = default;
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override { return --refs_; }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) override;
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
  int created = 0;

private:
  IUnknown* object_ = nullptr;
  std::function<IUnknown*()> maker_;
  ULONG refs_ = 1;
};

// CoRegisterClassObject for the life of the object.
class ClassRegistration {
public:
  ClassRegistration(const CLSID& clsid, IClassFactory* factory);
  ~ClassRegistration();
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;
  bool ok() const { return ok_; }

private:
  DWORD cookie_ = 0;
  bool ok_ = false;
};

// COM initialised on the calling thread for the life of the object (single-threaded apartment).
class ComApartment {
public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};

}  // namespace tessel_test
