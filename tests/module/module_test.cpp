// The module's COM entry points: the class factory's rules, the lock count behind
// DllCanUnloadNow, and registration into the platform's registry (the in-process tree on
// POSIX; Windows' own registry in the suite's Wine prefix), read back key by key.
#include <gtest/gtest.h>

#include <tessel/com_server.h>
#include <tessel/filer.h>

#include "module/tessel_module.h"
#include "platform/com_progid.h"
#include "platform/com_server.h"
#include "platform/guid_text.h"
#include "platform/text.h"
#include "support/registry_view.h"
#include "support/fake_host.h"

namespace {

using tessel::platform::RegistryRoot;
using tessel_test::ComApartment;
using tessel_test::registry_key_exists;
using tessel_test::registry_listing;

// Calls the module's exported COM functions directly and checks their result codes, out-pointers,
// reference counts and registry contents. The helper gives a test the class factory together with
// a reference that the test must release. The factory tests create filers through it, and the lock
// test follows DllCanUnloadNow as references, objects and locks come and go. The registration test
// compares listings after DllRegisterServer and then looks for what DllUnregisterServer must take
// away. The module's lock state outlives a single test, so every reference taken has to be given
// back before the lock test can start from zero.
IClassFactory* filer_factory() {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(S_OK, DllGetClassObject(CLSID_QvIStreamFiler, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)));
  return factory;
}

TEST(ClassObject, OnlyTheFilerClassIsServed) {
  EXPECT_EQ(E_POINTER, DllGetClassObject(CLSID_QvIStreamFiler, IID_IClassFactory, nullptr));
  // A non-null junk value, so that finding null afterwards proves the failed call cleared the
  // pointer. Starting from null would prove nothing.
  void* out = reinterpret_cast<void*>(0x1234);
  // An interface's id in the place of the class id: a well-formed GUID that names no class served
  // here.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, DllGetClassObject(IID_IQvFiler, IID_IClassFactory, &out));
  EXPECT_EQ(nullptr, out);
  out = reinterpret_cast<void*>(0x1234);
  // Here the class is right and only the interface is wrong, so the code must differ from the one
  // for an unknown class.
  EXPECT_EQ(E_NOINTERFACE, DllGetClassObject(CLSID_QvIStreamFiler, IID_IDispatch, &out));
  EXPECT_EQ(nullptr, out);

  // Both requests add a reference to the same object, hence the two releases at the end.
  IClassFactory* first = filer_factory();
  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, DllGetClassObject(CLSID_QvIStreamFiler, IID_IUnknown,
                                    reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(static_cast<IUnknown*>(first), unknown);  // made once, then kept
  unknown->Release();
  first->Release();
}

TEST(ClassFactory, CreateInstanceFollowsTheAggregationRules) {
  ComApartment apartment;
  IClassFactory* factory = filer_factory();
  ASSERT_NE(nullptr, factory);
  EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IQvFiler, nullptr));

  tessel_test::FakeObject outer;
  void* out = reinterpret_cast<void*>(0x1234);
  // An outer object may ask only for IUnknown at creation, because it needs the inner object's own
  // IUnknown to control its lifetime.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IQvFiler, &out));
  EXPECT_EQ(nullptr, out);
  out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IDispatch, &out));
  EXPECT_EQ(nullptr, out);
  // The refused calls must leave no reference behind on the outer object.
  EXPECT_EQ(1u, outer.refs());

  // Aggregated: the inner IUnknown is its own, the filer's interfaces count on the outer.
  IUnknown* inner = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
  ASSERT_NE(nullptr, inner);
  IQvFiler* filer = nullptr;
  // The count goes from 1 to 2 here and back to 1 on release. Since it is 2 and not 3, creating
  // the inner object took no lasting reference on the outer, which would have tied the two in a
  // cycle.
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IQvFiler, reinterpret_cast<void**>(&filer)));
  EXPECT_EQ(2u, outer.refs());
  filer->Release();
  EXPECT_EQ(1u, outer.refs());
  // The inner object goes last, after the interface obtained through it, and while the outer
  // object on the stack still exists.
  inner->Release();

  // Plain: the interfaces the filer answers, and no others.
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IQvFiler, reinterpret_cast<void**>(&filer)));
  filer->Release();
  out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IStream, &out));
  EXPECT_EQ(nullptr, out);
  factory->Release();
}

TEST(ModuleLock, CanUnloadOnlyWithoutObjectsLocksOrHeldFactories) {
  ComApartment apartment;
  // The baseline: a reference leaked earlier in the same process would show here, and the checks
  // below would mean nothing.
  ASSERT_EQ(S_OK, DllCanUnloadNow());
  IClassFactory* factory = filer_factory();
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // a client holds the factory
  IQvFiler* filer = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IQvFiler, reinterpret_cast<void**>(&filer)));
  ASSERT_EQ(S_OK, factory->LockServer(TRUE));
  // Dropping the factory first means that the next S_FALSE cannot come from a held factory.
  factory->Release();
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // an object and a lock
  filer->Release();
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // the lock alone
  // The lock belongs to the module and not to one factory pointer, so a newly fetched factory can
  // undo it.
  factory = filer_factory();
  ASSERT_EQ(S_OK, factory->LockServer(FALSE));
  factory->Release();
  EXPECT_EQ(S_OK, DllCanUnloadNow());
}

std::wstring text(const GUID& guid) { return tessel::platform::guid_to_text(guid); }

class Registration : public ::testing::Test {
protected:
  // Runs even when a failed ASSERT leaves the test early, so no keys stay behind. The result is
  // ignored because the test has normally unregistered already.
  void TearDown() override { DllUnregisterServer(); }
};

TEST_F(Registration, RegistersTheScriptsKeysAndTheTypeLibrary) {
  ComApartment apartment;
  const std::wstring clsid = text(CLSID_QvIStreamFiler);
  const std::wstring appid = text(CTesselModule::kAppId);
  const std::wstring libid = text(LIBID_TesselLib);
  // The listings are UTF-8 while keys are looked up by wide names, so each id is kept in both
  // forms.
  const std::string c = tessel::platform::to_utf8(clsid);
  const std::string a = tessel::platform::to_utf8(appid);
  const std::string l = tessel::platform::to_utf8(libid);
  const std::string module = tessel::platform::to_utf8(tessel::platform::module_path());

  // Kept to show that registration leaves the calling thread's locale as it found it.
  unsigned long locale = tessel::platform::thread_locale();
  ASSERT_EQ(S_OK, DllRegisterServer());
  EXPECT_EQ(locale, tessel::platform::thread_locale());

  // The whole listing is compared, so a surplus key fails as well as a missing one. Lines stand in
  // byte order: CLSID comes before the default value's [] because 'C' is 0x43 and '[' is 0x5B.
  EXPECT_EQ((std::vector<std::string>{
                "Tessel.QvIStreamFiler.1",
                "Tessel.QvIStreamFiler.1\\CLSID",
                "Tessel.QvIStreamFiler.1\\CLSID\\[] = s:" + c,
                "Tessel.QvIStreamFiler.1\\[] = s:QvIStreamFiler Class",
            }),
            registry_listing(RegistryRoot::ClassesRoot, L"Tessel.QvIStreamFiler.1"));
  EXPECT_EQ((std::vector<std::string>{
                "Tessel.QvIStreamFiler",
                "Tessel.QvIStreamFiler\\CLSID",
                "Tessel.QvIStreamFiler\\CLSID\\[] = s:" + c,
                "Tessel.QvIStreamFiler\\CurVer",
                "Tessel.QvIStreamFiler\\CurVer\\[] = s:Tessel.QvIStreamFiler.1",
                "Tessel.QvIStreamFiler\\[] = s:QvIStreamFiler Class",
            }),
            registry_listing(RegistryRoot::ClassesRoot, L"Tessel.QvIStreamFiler"));
  const std::string k = "CLSID\\" + c;
  EXPECT_EQ((std::vector<std::string>{
                k,
                k + "\\InprocServer32",
                k + "\\InprocServer32\\[ThreadingModel] = s:Apartment",
                k + "\\InprocServer32\\[] = s:" + module,
                k + "\\ProgID",
                k + "\\ProgID\\[] = s:Tessel.QvIStreamFiler.1",
                k + "\\Programmable",
                k + "\\TypeLib",
                k + "\\TypeLib\\[] = s:" + l,
                k + "\\VersionIndependentProgID",
                k + "\\VersionIndependentProgID\\[] = s:Tessel.QvIStreamFiler",
                k + "\\[AppID] = s:" + a,
                k + "\\[] = s:QvIStreamFiler Class",
            }),
            registry_listing(RegistryRoot::ClassesRoot, L"CLSID\\" + clsid));
  EXPECT_EQ((std::vector<std::string>{"AppID\\" + a, "AppID\\" + a + "\\[] = s:Tessel"}),
            registry_listing(RegistryRoot::ClassesRoot, L"AppID\\" + appid));
  EXPECT_EQ((std::vector<std::string>{"AppID\\Tessel.DLL", "AppID\\Tessel.DLL\\[AppID] = s:" + a}),
            registry_listing(RegistryRoot::ClassesRoot, L"AppID\\Tessel.DLL"));
  std::wstring path;
  EXPECT_TRUE(tessel_test::registry_string(RegistryRoot::ClassesRoot,
                                           L"TypeLib\\" + libid + L"\\1.0\\0\\win64", L"", path));
  EXPECT_EQ(tessel::platform::module_path(), path);
  EXPECT_TRUE(registry_key_exists(RegistryRoot::ClassesRoot, L"Interface\\" + text(IID_IQvFiler)));

  // Both the versioned and the plain ProgID must resolve. The char16_t literals keep 16-bit units
  // even where wchar_t is wider.
  for (const auto* progid : {u"Tessel.QvIStreamFiler", u"Tessel.QvIStreamFiler.1"}) {
    CLSID found{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(progid), &found));
    EXPECT_TRUE(found == CLSID_QvIStreamFiler);
  }

  ASSERT_EQ(S_OK, DllUnregisterServer());
  const std::vector<std::wstring> removed = {
      L"Tessel.QvIStreamFiler", L"Tessel.QvIStreamFiler.1", L"CLSID\\" + clsid,
      L"AppID\\" + appid, L"AppID\\Tessel.DLL", L"TypeLib\\" + libid,
      L"Interface\\" + text(IID_IQvFiler)};
  for (const std::wstring& gone : removed) {
    EXPECT_FALSE(registry_key_exists(RegistryRoot::ClassesRoot, gone))
        << tessel::platform::to_utf8(gone);
  }
  // The parent keys are shared with other classes' registrations, so unregistering must leave them
  // in place.
  EXPECT_TRUE(registry_key_exists(RegistryRoot::ClassesRoot, L"CLSID"));
  EXPECT_TRUE(registry_key_exists(RegistryRoot::ClassesRoot, L"AppID"));
  CLSID found{};
  EXPECT_NE(S_OK, CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(u"Tessel.QvIStreamFiler"), &found));
}

}  // namespace
