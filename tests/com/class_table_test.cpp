// CoRegisterClassObject, CoCreateInstance and CoRevokeClassObject over a class of the test's
// own: ole32's class table on Windows, the library's on POSIX.
#include <gtest/gtest.h>

#include <tessel/win32.h>

namespace {

// A factory that counts its references, its calls and its live objects goes into the class table,
// and the tests read those counts to see what the COM calls did. Registration yields a cookie,
// creation by CLSID reaches CreateInstance through the table, and revoking by the cookie drops the
// table's reference. The fixture enters and leaves COM around its tests; the last test uses no
// fixture. Factories are locals, so a class has to be revoked before its factory's scope ends.
constexpr CLSID kClsid = {0x5A1E0C2B, 0x44D1, 0x4E7C, {0x9B, 0x51, 0x2C, 0x8D, 0x13, 0x60, 0x77, 0x0F}};
// Differs from kClsid in the last byte alone, so a lookup that compared less than the whole GUID
// would find the wrong class.
constexpr CLSID kOtherClsid = {0x5A1E0C2B, 0x44D1, 0x4E7C, {0x9B, 0x51, 0x2C, 0x8D, 0x13, 0x60, 0x77, 0x10}};

// Starts with one reference, owned by its creator. The counter behind live_ must outlive the
// object, because the destructor writes to it.
class Thing final : public IUnknown {
public:
  explicit Thing(long* live) : live_(live) { ++*live_; }
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    // Kept in a local because refs_ no longer exists after the delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

private:
  ~Thing() { --*live_; }
  long* live_;
  ULONG refs_ = 1;
};

class Factory final : public IClassFactory {
public:
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  // Reaching zero deletes nothing: the factory is a local, and refs stays readable after the table
  // lets go.
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override {
    // Counted before the aggregation check, so a refused call still counts.
    ++created;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Thing* t = new Thing(&live);
    HRESULT hr = t->QueryInterface(iid, out);
    // Gives up the creator's reference. After a successful query the count goes 1, 2, 1 and the
    // caller owns the object; after a failed one it goes 1, 0 and the object is deleted.
    t->Release();
    return hr;
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }

  ULONG refs = 1;
  int created = 0;
  long live = 0;
};

class ClassTable : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ClassTable, RegisteredClassIsCreatedUntilRevoked) {
  Factory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_GT(factory.refs, 1u);  // the table holds the factory

  IUnknown* thing = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&thing)), S_OK);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(factory.live, 1);
  thing->Release();
  EXPECT_EQ(factory.live, 0);

  // A non-null start value proves that the failing call itself clears the output.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &p),
            E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  IClassFactory* got = nullptr;
  ASSERT_EQ(CoGetClassObject(kClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&got)), S_OK);
  EXPECT_EQ(got, &factory);
  got->Release();

  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs, 1u);
  // A cookie is good for one revocation.
  EXPECT_TRUE(FAILED(CoRevokeClassObject(cookie)));
  p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ClassTable, FactoryFailuresReachTheCaller) {
  Factory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie), S_OK);
  Factory outer_object;
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(kClsid, &outer_object, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CLASS_E_NOAGGREGATION);
  // The count shows that the refusal came from the factory and not from an earlier check.
  EXPECT_EQ(factory.created, 1);
  EXPECT_EQ(CoCreateInstance(kOtherClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
            E_POINTER);
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST(ClassTableUninitialised, CreationNeedsCom) {
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CO_E_NOTINITIALIZED);
}

}  // namespace
