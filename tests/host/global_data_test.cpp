// CQvGlobalData against fake host components registered with CoRegisterClassObject: the order
// of Initialize, reference counts through getters and setters, the lazy getters, the factory
// lookups' BSTR arguments, and the plain values.
#include <gtest/gtest.h>

#include <tessel/com_server.h>
#include <tessel/filer.h>
#include <tessel/global_data.h>

#include <memory>
#include <thread>

#include "host/global_state.h"
#include "platform/screen.h"
#include "support/fake_host.h"

namespace {

using namespace tessel_test;

// One fake component class: a factory whose objects the test keeps, in creation order.
struct Component {
  // The factory's lambda holds this object's address and a reference to the order vector, so a
  // Component must not be moved or copied, and the vector has to outlive it.
  Component(const CLSID& clsid, std::vector<std::string>& order, std::string name)
      : clsid(clsid), factory([this, &order, name] {
          // The test owns the object and hands out a raw pointer. It stays valid as the vector
          // grows, because only the unique_ptrs move, and it can still be inspected after the
          // library has let go.
          objects.push_back(std::make_unique<FakeObject>());
          order.push_back(name);
          return static_cast<IUnknown*>(objects.back().get());
        }) {}
  void enable() {
    // make_unique would build the new registration before the assignment destroyed the old one, so
    // the reset keeps two registrations of one CLSID from overlapping when a test enables a
    // component again.
    registration.reset();
    registration = std::make_unique<ClassRegistration>(clsid, &factory);
    // A failed ASSERT leaves only this function. The calling test is marked as failed but carries
    // on.
    ASSERT_TRUE(registration->ok());
  }
  // Null until the factory has made something. Callers that use the result directly do so after a
  // creation they have already checked or caused.
  FakeObject* last() const { return objects.empty() ? nullptr : objects.back().get(); }

  CLSID clsid;
  std::vector<std::unique_ptr<FakeObject>> objects;
  FakeClassFactory factory;
  // Declared after the factory so that it is destroyed first. The registration refers to the
  // factory and must not outlast it.
  std::unique_ptr<ClassRegistration> registration;
};

// A factory that hands out one given object and notes the order.
struct SingleComponent {
  // Unlike Component, each creation returns the same borrowed object, so the name may be noted
  // several times while there is one reference count to watch.
  SingleComponent(const CLSID& clsid, IUnknown* object, std::vector<std::string>& order,
                  std::string name)
      : clsid(clsid), factory([object, &order, name] {
          order.push_back(name);
          return object;
        }) {}
  void enable() {
    registration.reset();
    registration = std::make_unique<ClassRegistration>(clsid, &factory);
    ASSERT_TRUE(registration->ok());
  }
  CLSID clsid;
  FakeClassFactory factory;
  std::unique_ptr<ClassRegistration> registration;
};

// Members are destroyed in reverse order, and that order matters: the components go first, then
// the fakes and the order vector they point to, and the COM apartment last, after the
// registrations made in it.
class GlobalData : public ::testing::Test {
public:
  void SetUp() override {}
  // CQvGlobalData is static and carries over from test to test. The Dim3D object and the DPI scale
  // survive Uninitialize, so they are reset by hand. This runs before the members are destroyed,
  // while the fakes the library may still hold exist.
  void TearDown() override {
    CQvGlobalData::Uninitialize();
    CQvGlobalData::SetDim3DReborner(nullptr);
    CQvGlobalData::SetCfgInternalOption(nullptr);
    CQvGlobalData::SetDPIScale(1.0);
  }
  // Registering creates nothing, so the order vector stays empty until the library asks for an
  // object. The last two classes are not among the five that Initialize makes; they serve the lazy
  // getters.
  void enable_all() {
    locator_component.enable();
    font.enable();
    print.enable();
    palette.enable();
    draft_component.enable();
    file_config.enable();
    pdf.enable();
  }

  ComApartment apartment;
  std::vector<std::string> order;
  FakeLocator locator;
  FakeDraftFactory draft;
  SingleComponent locator_component{CLSID_QvComponentFactoryLocator, &locator, order, "locator"};
  Component font{CLSID_QvFontLibrary, order, "font"};
  Component print{CLSID_QvPrintManager, order, "print"};
  Component palette{CLSID_QvGiPalette, order, "palette"};
  SingleComponent draft_component{CLSID_QvDraftAPIFactory, &draft, order, "draft"};
  Component file_config{CLSID_QvFileFaleCfg, order, "file config"};
  Component pdf{CLSID_QvPDFPwdManager, order, "pdf"};
};

// Counts here read as one for the test plus one for each holder: 2 after Initialize, 3 while a
// getter's result is held, and 1 once Uninitialize has run.
TEST_F(GlobalData, InitializeMakesTheFiveComponentsInOrderAndUninitializeReleasesThem) {
  enable_all();
  // Only the address of this variable matters, since Initialize stores the frame pointer and hands
  // it back.
  int frame = 0;
  ASSERT_EQ(1, CQvGlobalData::Initialize(&frame));
  EXPECT_EQ((std::vector<std::string>{"locator", "font", "print", "palette", "draft"}), order);
  EXPECT_EQ(&frame, CQvGlobalData::GetQvFrmAssembly());
  EXPECT_EQ(1, draft.init_calls);
  // The library keeps one reference of each; the drawing factory's interface is released.
  EXPECT_EQ(2u, locator.refs());
  EXPECT_EQ(2u, font.last()->refs());
  EXPECT_EQ(2u, print.last()->refs());
  EXPECT_EQ(2u, palette.last()->refs());
  EXPECT_EQ(2u, draft.refs());

  IUnknown* got = nullptr;
  ASSERT_EQ(1, CQvGlobalData::GetCCFL(&got));
  EXPECT_EQ(static_cast<IUnknown*>(&locator), got);
  EXPECT_EQ(3u, locator.refs());
  got->Release();
  ASSERT_EQ(1, CQvGlobalData::GetFontlib(&got));
  EXPECT_EQ(font.last(), got);
  got->Release();
  ASSERT_EQ(1, CQvGlobalData::GetGiPalette(&got));
  EXPECT_EQ(palette.last(), got);
  got->Release();

  CQvGlobalData::Uninitialize();
  EXPECT_EQ(1u, locator.refs());
  EXPECT_EQ(1u, font.last()->refs());
  EXPECT_EQ(1u, print.last()->refs());
  EXPECT_EQ(1u, palette.last()->refs());
  EXPECT_EQ(1u, draft.refs());
  EXPECT_EQ(nullptr, CQvGlobalData::GetQvFrmAssembly());
  // Starting from a non-null pointer shows that the getter itself writes the null. It still
  // returns 1, so a caller has to test the pointer as well as the result.
  got = &locator;
  ASSERT_EQ(1, CQvGlobalData::GetCCFL(&got));
  EXPECT_EQ(nullptr, got);
}

// The font class is the one of the five left unregistered. Initialize stops at the second step
// without undoing the first, so the locator stays at 2 and the frame stays set until Uninitialize
// is called.
TEST_F(GlobalData, InitializeFailingAtTheFontLibraryKeepsWhatItMade) {
  locator_component.enable();
  print.enable();
  palette.enable();
  draft_component.enable();
  int frame = 0;
  EXPECT_EQ(0, CQvGlobalData::Initialize(&frame));
  EXPECT_EQ(std::vector<std::string>{"locator"}, order);
  EXPECT_EQ(2u, locator.refs());
  EXPECT_EQ(&frame, CQvGlobalData::GetQvFrmAssembly());
  // The print manager is registered and could have been made, so a count of zero shows that
  // nothing after the failing step was tried.
  EXPECT_EQ(0, print.factory.created);
  IUnknown* got = nullptr;
  ASSERT_EQ(1, CQvGlobalData::GetFontlib(&got));  // the lock exists
  EXPECT_EQ(nullptr, got);
  CQvGlobalData::Uninitialize();
  EXPECT_EQ(1u, locator.refs());
}

TEST_F(GlobalData, EachMissingComponentStopsInitialize) {
  // Without the print manager, the palette or the drawing factory Initialize fails there.
  for (int missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE(missing);
    order.clear();
    locator_component.enable();
    font.enable();
    // The registrations left from the previous round are dropped first, so that exactly one class
    // is missing in each round.
    print.registration.reset();
    palette.registration.reset();
    draft_component.registration.reset();
    if (missing != 0) print.enable();
    if (missing != 1) palette.enable();
    if (missing != 2) draft_component.enable();
    EXPECT_EQ(0, CQvGlobalData::Initialize(nullptr));
    // The locator and the font library come before the gap in each round. With missing 0 the print
    // manager fails and 2 names are noted; with missing 2 the print manager and the palette are
    // made too, giving 4.
    EXPECT_EQ(static_cast<std::size_t>(2 + missing), order.size());
    // A failed Initialize keeps what it made, so each round clears it before the next begins.
    CQvGlobalData::Uninitialize();
  }
  EXPECT_EQ(0, draft.init_calls);
}

TEST_F(GlobalData, PrintManagerIsLazyAndInitializeReplacesIt) {
  enable_all();
  IUnknown* first = nullptr;
  ASSERT_EQ(1, CQvGlobalData::GetPrintManger(&first));
  ASSERT_EQ(1u, print.objects.size());
  EXPECT_EQ(print.last(), first);
  IUnknown* again = nullptr;
  ASSERT_EQ(1, CQvGlobalData::GetPrintManger(&again));
  EXPECT_EQ(first, again);
  EXPECT_EQ(1u, print.objects.size());
  again->Release();
  first->Release();
  // Kept apart because last() will mean the second print manager after Initialize. The Component
  // still owns the first, so its count can be read later.
  FakeObject* lazy = print.last();
  EXPECT_EQ(2u, lazy->refs());

  ASSERT_EQ(1, CQvGlobalData::Initialize(nullptr));
  // Initialize does not reuse the lazily made object. It releases it, 2 to 1, and makes another,
  // which the getter then returns.
  EXPECT_EQ(1u, lazy->refs());
  ASSERT_EQ(2u, print.objects.size());
  IUnknown* now = nullptr;
  ASSERT_EQ(1, CQvGlobalData::GetPrintManger(&now));
  EXPECT_EQ(print.last(), now);
  now->Release();
}

TEST_F(GlobalData, LazyGettersCreateOnceOrFailLeavingTheOutputAlone) {
  struct Getter {
    const char* name;
    int (*get)(IUnknown**);
    // A pointer to member lets one loop pair each getter with its component. The fixture's members
    // are public, which is what allows a derived test class to name them this way.
    Component GlobalData::*component;
  };
  const Getter getters[] = {
      {"GetPrintManger", &CQvGlobalData::GetPrintManger, &GlobalData::print},
      {"GetFileFaleCfg", &CQvGlobalData::GetFileFaleCfg, &GlobalData::file_config},
      {"GetPDFPwdManager", &CQvGlobalData::GetPDFPwdManager, &GlobalData::pdf},
  };
  for (const auto& g : getters) {
    SCOPED_TRACE(g.name);
    Component& c = this->*g.component;
    // A made-up address that is compared and never dereferenced. If it survives the call, the
    // getter did not write to its output.
    IUnknown* sentinel = reinterpret_cast<IUnknown*>(0x1234);
    IUnknown* out = sentinel;
    // The failure is not remembered: once the class is registered, the same getter succeeds in the
    // lines below.
    EXPECT_EQ(0, g.get(&out));  // not registered
    EXPECT_EQ(sentinel, out);
    c.enable();
    ASSERT_EQ(1, g.get(&out));
    EXPECT_EQ(c.last(), out);
    out->Release();
    ASSERT_EQ(1, g.get(&out));
    // Two successful calls have been made by now, so a count of 1 shows that the second one
    // returned the stored object.
    EXPECT_EQ(1, c.factory.created);
    out->Release();
    EXPECT_EQ(0, g.get(nullptr));
  }
}

TEST_F(GlobalData, InitializeDropsTheFileConfigurationAndPdfObjects) {
  enable_all();
  IUnknown* out = nullptr;
  ASSERT_EQ(1, CQvGlobalData::GetFileFaleCfg(&out));
  out->Release();
  ASSERT_EQ(1, CQvGlobalData::GetPDFPwdManager(&out));
  out->Release();
  EXPECT_EQ(2u, file_config.last()->refs());
  EXPECT_EQ(2u, pdf.last()->refs());
  ASSERT_EQ(1, CQvGlobalData::Initialize(nullptr));
  // last() would be a new object with a count of 2 if Initialize had made a replacement. A count
  // of 1 shows that the old one was released and nothing took its place.
  EXPECT_EQ(1u, file_config.last()->refs());
  EXPECT_EQ(1u, pdf.last()->refs());
}

// The getter returns a borrowed pointer, so its caller must not release it. This differs from the
// getters with an out-parameter, whose results carry a reference.
TEST_F(GlobalData, ConfigurationOptionKeepsOneReferenceAndGetterAddsNone) {
  FakeCfgOption first, second;
  ASSERT_EQ(1, CQvGlobalData::SetCfgInternalOption(&first));
  EXPECT_EQ(2u, first.refs());
  EXPECT_EQ(static_cast<IUnknown*>(&first), CQvGlobalData::GetCfgInternalOption());
  EXPECT_EQ(static_cast<IUnknown*>(&first), CQvGlobalData::GetCfgInternalOption());
  EXPECT_EQ(2u, first.refs());
  ASSERT_EQ(1, CQvGlobalData::SetCfgInternalOption(&first));  // the same object again
  // Setting the object already held must leave the count balanced: still one for the test and one
  // for the library.
  EXPECT_EQ(2u, first.refs());
  ASSERT_EQ(1, CQvGlobalData::SetCfgInternalOption(&second));
  EXPECT_EQ(1u, first.refs());
  EXPECT_EQ(2u, second.refs());
  CQvGlobalData::Uninitialize();
  EXPECT_EQ(1u, second.refs());
  EXPECT_EQ(nullptr, CQvGlobalData::GetCfgInternalOption());
}

// Uninitialize leaves this reference in place, and only setting another value, here null, gives it
// back. Whoever deposits the object has to withdraw it.
TEST_F(GlobalData, Dim3DRebornerOutlivesUninitialize) {
  FakeObject reborner;
  ASSERT_EQ(1, CQvGlobalData::SetDim3DReborner(&reborner));
  EXPECT_EQ(2u, reborner.refs());
  IUnknown* out = nullptr;
  ASSERT_EQ(1, CQvGlobalData::GetDim3DReborner(&out));
  EXPECT_EQ(&reborner, out);
  EXPECT_EQ(3u, reborner.refs());
  out->Release();
  CQvGlobalData::Uninitialize();
  EXPECT_EQ(2u, reborner.refs());
  ASSERT_EQ(1, CQvGlobalData::SetDim3DReborner(nullptr));
  EXPECT_EQ(1u, reborner.refs());
  out = &reborner;
  ASSERT_EQ(1, CQvGlobalData::GetDim3DReborner(&out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(GlobalData, FactoryLookupsPassDraftAndTheirNameAsBstrs) {
  enable_all();
  ASSERT_EQ(1, CQvGlobalData::Initialize(nullptr));
  FakeObject factory;
  // The fake locator answers each lookup with this object.
  locator.factory = &factory;
  struct Lookup {
    int (*get)(IUnknown**);
    const wchar_t* name;
  };
  const Lookup lookups[] = {
      {&CQvGlobalData::GetDftDbCF, L"DraftDB"},
      {&CQvGlobalData::GetProfileCF, L"Profile"},
      {&CQvGlobalData::GetSessionCF, L"Session"},
      {&CQvGlobalData::GetSupportCF, L"Support"},
  };
  for (const auto& l : lookups) {
    locator.calls.clear();
    IUnknown* out = nullptr;
    ASSERT_EQ(1, l.get(&out));
    EXPECT_EQ(&factory, out);
    out->Release();
    ASSERT_EQ(1u, locator.calls.size());
    EXPECT_EQ(L"Draft", locator.calls[0].category);
    // The length is checked apart from the text because a BSTR carries its own length. A plain
    // wide literal would have the right characters but no valid length in front of them.
    EXPECT_EQ(5u, locator.calls[0].category_length);
    EXPECT_EQ(l.name, locator.calls[0].name);
    EXPECT_EQ(std::wstring(l.name).size(), locator.calls[0].name_length);
  }
  EXPECT_EQ(1u, factory.refs());
  EXPECT_EQ(2u, locator.refs());  // the lookup interface went back after each call
  // The method's result is ignored, and what it left in *out stays.
  locator.factory = nullptr;
  locator.result = E_FAIL;
  // Since the call reports 1 even when the locator fails, a caller must set its pointer to null
  // beforehand to notice that no factory came back.
  IUnknown* sentinel = reinterpret_cast<IUnknown*>(0x1234);
  IUnknown* out = sentinel;
  EXPECT_EQ(1, CQvGlobalData::GetSupportCF(&out));
  EXPECT_EQ(sentinel, out);
}

// Before Initialize three of these calls return 0 and the palette getter returns 1, yet all four
// clear the output. The null pointer is the sign they share.
TEST_F(GlobalData, BeforeInitializeTheComponentGettersRefuse) {
  IUnknown* out = reinterpret_cast<IUnknown*>(0x1234);
  EXPECT_EQ(0, CQvGlobalData::GetFontlib(&out));
  EXPECT_EQ(nullptr, out);
  out = reinterpret_cast<IUnknown*>(0x1234);
  EXPECT_EQ(0, CQvGlobalData::GetDftDbCF(&out));
  EXPECT_EQ(nullptr, out);
  out = reinterpret_cast<IUnknown*>(0x1234);
  EXPECT_EQ(0, CQvGlobalData::GenDraftAPI(GUID{}, nullptr, nullptr, nullptr, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(1, CQvGlobalData::GetGiPalette(&out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(GlobalData, GenDraftApiPassesItsArgumentsThrough) {
  enable_all();
  ASSERT_EQ(1, CQvGlobalData::Initialize(nullptr));
  // The bytes differ from one another, so a field that was swapped or cut would show in the
  // comparison.
  const GUID clsid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  wchar_t text1[] = L"first";
  wchar_t text2[] = L"second";
  FakeObject context;
  IUnknown* result = nullptr;
  EXPECT_EQ(1, CQvGlobalData::GenDraftAPI(clsid, text1, text2, &context, &result));
  EXPECT_EQ(1, draft.create_calls);
  EXPECT_TRUE(draft.last_clsid == clsid);
  EXPECT_NE(nullptr, draft.last_clsid_address);
  // This compares addresses, not characters: the caller's own buffers must reach the drawing
  // factory, not copies of them.
  EXPECT_EQ(text1, draft.last_text1);
  EXPECT_EQ(text2, draft.last_text2);
  EXPECT_EQ(&context, draft.last_context);
  // The factory receives the address of the caller's variable and writes to it directly. The fake
  // gives the context back as the result, so the Release below balances that reference.
  EXPECT_EQ(&result, draft.last_result);
  EXPECT_EQ(&context, result);
  result->Release();
  EXPECT_EQ(2u, draft.refs());
}

TEST_F(GlobalData, GenIStreamFilerMakesAFilerThatLocksTheModule) {
  EXPECT_EQ(0, CQvGlobalData::GenIStreamFiler(nullptr));
  // The check needs a module with nothing alive in it, so an object leaked by an earlier test
  // would stop this one here.
  ASSERT_EQ(S_OK, DllCanUnloadNow());
  IQvFiler* filer = nullptr;
  ASSERT_EQ(1, CQvGlobalData::GenIStreamFiler(&filer));
  ASSERT_NE(nullptr, filer);
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());
  IQvFiler* same = nullptr;
  ASSERT_EQ(S_OK, filer->QueryInterface(IID_IQvFiler, reinterpret_cast<void**>(&same)));
  same->Release();
  // A non-zero start shows that Detach writes the 0 of a filer with no stream.
  LONG_PTR attached = 1;
  EXPECT_EQ(S_OK, filer->Detach(&attached));
  EXPECT_EQ(0, attached);
  filer->Release();
  EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST(DpiScale, RuleOfInitialize) {
  struct Case {
    int dpi;
    double scale;
  };
  // Ratios slightly above 1 are flattened: 105 / 96 = 1.094 gives 1.0, while 106 / 96 = 1.104 is
  // kept. Below 1 there is no such step in the case shown, 72 giving 0.75.
  const Case cases[] = {
      {96, 1.0}, {100, 1.0}, {106, static_cast<double>(106.0f / 96.0f)}, {120, 1.25}, {144, 1.5},
      {72, 0.75}, {105, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    // Equality is exact, so the 106 case has to divide in float and then widen, as the function
    // does. 120 / 96 and 144 / 96 are exact in binary either way.
    EXPECT_EQ(c.scale, tessel::host::dpi_scale_from(c.dpi));
  }
  EXPECT_NEAR(1.104, tessel::host::dpi_scale_from(106), 0.001);
}

TEST_F(GlobalData, InitializeMeasuresTheScreen) {
  enable_all();
  // An unlikely value set beforehand shows that Initialize overwrites the scale with the measured
  // one.
  CQvGlobalData::SetDPIScale(3.0);
  ASSERT_EQ(1, CQvGlobalData::Initialize(nullptr));
  EXPECT_EQ(tessel::host::dpi_scale_from(tessel::platform::screen_dpi_x()),
            CQvGlobalData::GetDPIScale());
  // POSIX and a default Wine desktop both answer 96.
  EXPECT_EQ(96, tessel::platform::screen_dpi_x());
  CQvGlobalData::SetDPIScale(1.5);
  CQvGlobalData::Uninitialize();
  EXPECT_EQ(1.5, CQvGlobalData::GetDPIScale());
}

TEST_F(GlobalData, PlainValuesAndWhatUninitializeClears) {
  // These addresses point at nothing. Uninitialize may forget such pointers but must not follow or
  // delete them.
  auto* product = reinterpret_cast<QvProduct*>(0x10);
  auto* cache = reinterpret_cast<QvDwgFileInfoCache*>(0x20);
  CQvGlobalData::SetQvProduct(product);
  CQvGlobalData::SetQvDwgFileInfoCache(cache);
  CQvGlobalData::SetNurbsCacheCalBoxDispData(7);
  EXPECT_EQ(product, CQvGlobalData::GetQvProduct());
  EXPECT_EQ(cache, CQvGlobalData::GetQvDwgFileInfoCache());
  EXPECT_EQ(7, CQvGlobalData::GetNurbsCacheCalBoxDispData());
  // The list has to come from new, as the test gives up its only pointer to it here and does not
  // delete it afterwards.
  CQvGlobalData::s_pLstSceneDocData = new std::list<std::uint64_t>{1, 2, 3};
  CQvGlobalData::Uninitialize();
  EXPECT_EQ(nullptr, CQvGlobalData::s_pLstSceneDocData);
  EXPECT_EQ(nullptr, CQvGlobalData::GetQvProduct());
  EXPECT_EQ(nullptr, CQvGlobalData::GetQvDwgFileInfoCache());
  EXPECT_EQ(7, CQvGlobalData::GetNurbsCacheCalBoxDispData());
  // Neither Uninitialize nor TearDown touches this value, so the test puts it back itself.
  CQvGlobalData::SetNurbsCacheCalBoxDispData(0);
}

// The first thread is joined before the second starts, so the 1 seen by the second comes from its
// own copy and not from timing. The initial -1 values would reveal a thread that never stored its
// answer.
TEST(GlobalDataThreads, GeometryFlagIsPerThread) {
  EXPECT_EQ(1, CQvGlobalData::GetCreateGeObjectImpl());
  int in_setter = -1, in_other = -1;
  std::thread setter([&] {
    CQvGlobalData::SetCreateGeObjectImpl(0);
    in_setter = CQvGlobalData::GetCreateGeObjectImpl();
  });
  setter.join();
  std::thread other([&] { in_other = CQvGlobalData::GetCreateGeObjectImpl(); });
  other.join();
  EXPECT_EQ(0, in_setter);
  EXPECT_EQ(1, in_other);
  EXPECT_EQ(1, CQvGlobalData::GetCreateGeObjectImpl());
}

TEST(GlobalDataIds, AppIdsAreFixedAndDistinct) {
  const GUID qv = CQvGlobalData::GetQvAppID();
  const GUID eb = CQvGlobalData::GetEbAppID();
  EXPECT_TRUE(qv == CQvGlobalData::GetQvAppID());
  EXPECT_FALSE(qv == eb);
  // The cast gives both sides one type, as the width of Data1's declared type differs between
  // platforms.
  EXPECT_EQ(0xE07264EAu, static_cast<unsigned>(qv.Data1));
  EXPECT_EQ(0x70C6EE94u, static_cast<unsigned>(eb.Data1));
}

// No fixture and no Initialize call is used, so the strings have to exist already. They are the
// texts that the factory lookups pass to the locator.
TEST(GlobalDataConstants, TheFiveBstrsAreMadeAtLoad) {
  const auto& c = tessel::host::bstr_constants();
  ASSERT_TRUE(c.made);
  EXPECT_EQ(L"Draft", bstr_text(c.draft));
  EXPECT_EQ(L"DraftDB", bstr_text(c.draft_db));
  EXPECT_EQ(L"Profile", bstr_text(c.profile));
  EXPECT_EQ(L"Session", bstr_text(c.session));
  EXPECT_EQ(L"Support", bstr_text(c.support));
}

}  // namespace
