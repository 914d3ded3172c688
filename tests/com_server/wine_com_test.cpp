// Tessel.dll judged by Windows' own COM under Wine: regsvr32 registers and unregisters it and
// reg reads the keys back; the ATL registrar in Wine's atl.dll, given the same two scripts,
// writes the same keys as our interpreter; cscript drives the filer by name from JScript; and
// programs with an application manifest create the filer with no registry entries at all.
// (The C++ client that knows only the ProgID is progid_client_test.cpp.)
//
// These checks only make sense against the real Windows runtime, so the suite holds them on
// Windows alone; ctest runs it in a Wine prefix of its own (tests/CMakeLists.txt).
#if defined(_WIN32)
#include <gtest/gtest.h>

#include <tessel/filer.h>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <fstream>

#include "module/registrar.h"
#include "module/tessel_module.h"
#include "platform/com_server.h"
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/peer.h"
#include "support/registry_view.h"
#include "wine_tools.h"

// ATL's registrar interface (atliface.h), as its documentation lays it out. Declared outside
// the anonymous namespace: the compiler may not assume that nothing implements it.
struct IRegistrarBase : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearReplacements() = 0;
};
struct IRegistrar : IRegistrarBase {
  virtual HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCOLESTR file, LPCOLESTR id, LPCOLESTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCOLESTR file, LPCOLESTR id, LPCOLESTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE FileRegister(LPCOLESTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE FileUnregister(LPCOLESTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR data) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR file, UINT id, LPCOLESTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR file, UINT id, LPCOLESTR type) = 0;
};
namespace {

using tessel::platform::RegistryRoot;
using tessel::platform::to_utf8;
using namespace tessel_test;

std::wstring dll_path() { return program_folder() + L"Tessel.dll"; }

// A path of the build tree as Windows programs name it (the Linux root is drive Z:).
std::wstring windows_path(const std::filesystem::path& path) {
  std::wstring s = path.wstring();
  for (auto& c : s)
    if (c == L'/') c = L'\\';
  if (!s.empty() && s[0] == L'\\') s = L"Z:" + s;
  return s;
}
std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

ProgramRun regsvr32(bool do_register) {
  return run_program(quoted(system_program(L"regsvr32.exe")) + (do_register ? L" /s " : L" /s /u ") +
                     quoted(dll_path()));
}

ProgramRun reg_query(const std::wstring& key) {
  return run_program(quoted(system_program(L"reg.exe")) + L" query " + quoted(key) + L" /s");
}

std::string text(const GUID& guid) { return to_utf8(tessel::platform::guid_to_text(guid)); }

// Runs with COM initialised on the test's thread, and leaves the DLL unregistered.
class WineCom : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    regsvr32(false);
  }
  void TearDown() override {
    regsvr32(false);
    CoUninitialize();
  }
};

TEST_F(WineCom, Regsvr32RegistersEveryKeyAndUnregistersThemKeepingTheParents) {
  ProgramRun run = regsvr32(true);
  ASSERT_EQ(0u, run.exit_code) << run.output;
  const std::string clsid = text(CLSID_QvIStreamFiler);
  const std::string appid = text(CTesselModule::kAppId);
  const std::string libid = text(LIBID_TesselLib);
  const std::string dll = to_utf8(dll_path());
  struct Expect {
    std::wstring key;
    std::vector<std::string> lines;
  };
  const std::wstring c = L"HKEY_CLASSES_ROOT\\CLSID\\" + tessel::platform::guid_to_text(CLSID_QvIStreamFiler);
  const std::vector<Expect> expected = {
      {L"HKEY_CLASSES_ROOT\\Tessel.QvIStreamFiler.1",
       {"HKEY_CLASSES_ROOT\\Tessel.QvIStreamFiler.1\n(Default) REG_SZ QvIStreamFiler Class",
        "HKEY_CLASSES_ROOT\\Tessel.QvIStreamFiler.1\\CLSID\n(Default) REG_SZ " + clsid}},
      {L"HKEY_CLASSES_ROOT\\Tessel.QvIStreamFiler",
       {"HKEY_CLASSES_ROOT\\Tessel.QvIStreamFiler\n(Default) REG_SZ QvIStreamFiler Class",
        "HKEY_CLASSES_ROOT\\Tessel.QvIStreamFiler\\CLSID\n(Default) REG_SZ " + clsid,
        "HKEY_CLASSES_ROOT\\Tessel.QvIStreamFiler\\CurVer\n(Default) REG_SZ Tessel.QvIStreamFiler.1"}},
      {c,
       {"\n(Default) REG_SZ QvIStreamFiler Class", "AppID REG_SZ " + appid,
        "\\ProgID\n(Default) REG_SZ Tessel.QvIStreamFiler.1",
        "\\VersionIndependentProgID\n(Default) REG_SZ Tessel.QvIStreamFiler",
        "\\Programmable\n",
        "\\InprocServer32\n(Default) REG_SZ " + dll + "\nThreadingModel REG_SZ Apartment",
        "\\TypeLib\n(Default) REG_SZ " + libid}},
      {L"HKEY_CLASSES_ROOT\\AppID\\" + tessel::platform::guid_to_text(CTesselModule::kAppId),
       {"(Default) REG_SZ Tessel"}},
      {L"HKEY_CLASSES_ROOT\\AppID\\Tessel.DLL", {"AppID REG_SZ " + appid}},
      {L"HKEY_CLASSES_ROOT\\TypeLib\\" + tessel::platform::guid_to_text(LIBID_TesselLib),
       {"\\1.0\n(Default) REG_SZ", "\\1.0\\0\\win64\n(Default) REG_SZ " + dll}},
  };
  for (const auto& e : expected) {
    ProgramRun q = reg_query(e.key);
    std::string listing = squeeze(q.output);
    EXPECT_EQ(0u, q.exit_code) << to_utf8(e.key) << "\n" << q.output;
    for (const auto& line : e.lines)
      EXPECT_NE(std::string::npos, listing.find(line))
          << "missing in " << to_utf8(e.key) << ": " << line << "\n" << listing;
  }

  run = regsvr32(false);
  ASSERT_EQ(0u, run.exit_code) << run.output;
  for (const auto& e : expected) {
    ProgramRun q = reg_query(e.key);
    EXPECT_NE(0u, q.exit_code) << "still there: " << to_utf8(e.key) << "\n" << q.output;
  }
  EXPECT_EQ(0u, run_program(quoted(system_program(L"reg.exe")) + L" query HKEY_CLASSES_ROOT\\CLSID").exit_code);
  EXPECT_EQ(0u, run_program(quoted(system_program(L"reg.exe")) + L" query HKEY_CLASSES_ROOT\\AppID").exit_code);
}

constexpr CLSID kClsidRegistrar = {0x44EC053A, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};
constexpr IID kIidRegistrar = {0x44EC053B, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};

std::vector<std::string> class_keys() {
  std::vector<std::string> all;
  for (const std::wstring& key :
       {std::wstring(L"Tessel.QvIStreamFiler.1"), std::wstring(L"Tessel.QvIStreamFiler"),
        L"CLSID\\" + tessel::platform::guid_to_text(CLSID_QvIStreamFiler),
        L"AppID\\" + tessel::platform::guid_to_text(CTesselModule::kAppId),
        std::wstring(L"AppID\\Tessel.DLL")}) {
    auto part = registry_listing(RegistryRoot::ClassesRoot, key);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

TEST_F(WineCom, AtlRegistrarWritesWhatOurInterpreterWrites) {
  CTesselModule* module = CTesselModule::instance();
  ASSERT_NE(nullptr, module);
  // Ours: the module's two scripts from the test program's resources, MODULE = the DLL.
  std::vector<std::wstring> scripts(2);
  ASSERT_TRUE(tessel::platform::load_registry_script(101, scripts[0]));
  ASSERT_TRUE(tessel::platform::load_registry_script(102, scripts[1]));
  const std::wstring appid = tessel::platform::guid_to_text(CTesselModule::kAppId);
  std::vector<tessel::module::RegistrarReplacement> replacements = {
      {L"MODULE", dll_path()}, {L"APPID", appid}};
  for (const auto& s : scripts)
    ASSERT_EQ(S_OK, tessel::module::run_registrar_script(s, true, replacements));
  const std::vector<std::string> ours = class_keys();
  ASSERT_FALSE(ours.empty());
  for (auto it = scripts.rbegin(); it != scripts.rend(); ++it)
    ASSERT_EQ(S_OK, tessel::module::run_registrar_script(*it, false, replacements));
  EXPECT_EQ(std::vector<std::string>{}, class_keys());

  IRegistrar* registrar = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(kClsidRegistrar, nullptr, CLSCTX_INPROC_SERVER, kIidRegistrar,
                                   reinterpret_cast<void**>(&registrar)));
  ASSERT_EQ(S_OK, registrar->AddReplacement(L"MODULE", dll_path().c_str()));
  ASSERT_EQ(S_OK, registrar->AddReplacement(L"APPID", appid.c_str()));
  for (const auto& s : scripts) ASSERT_EQ(S_OK, registrar->StringRegister(s.c_str()));
  EXPECT_EQ(ours, class_keys());
  for (auto it = scripts.rbegin(); it != scripts.rend(); ++it)
    ASSERT_EQ(S_OK, registrar->StringUnregister(it->c_str()));
  EXPECT_EQ(std::vector<std::string>{}, class_keys());
  registrar->Release();
  EXPECT_TRUE(registry_key_exists(RegistryRoot::ClassesRoot, L"CLSID"));
  EXPECT_TRUE(registry_key_exists(RegistryRoot::ClassesRoot, L"AppID"));
}

TEST_F(WineCom, ScriptClientCallsTheFilerByName) {
  ProgramRun run = regsvr32(true);
  ASSERT_EQ(0u, run.exit_code) << run.output;
  std::filesystem::path dir = scratch_dir("cscript");
  std::filesystem::path script = dir / "filer.js";
  // Each call's outcome is printed, thrown errors included: cscript under Wine reports neither
  // an uncaught script error nor a failure exit code, so the script must finish to say "done".
  std::ofstream(script) << R"js(
var filer = new ActiveXObject("Tessel.QvIStreamFiler");
var out = [];
function attempt(name, call) {
  try { var r = call(); out.push(name + ":" + typeof r + "[" + (r === undefined ? "" : r) + "]"); }
  catch (e) { out.push(name + ":threw:" + (e.number >>> 0).toString(16)); }
}
attempt("attach", function () { return filer.Attach(0); });
attempt("loadstring", function () { return filer.LoadString(); });
attempt("savestring", function () { return filer.SaveString("A"); });
attempt("savelong", function () { return filer.SaveLong(5); });
attempt("detach", function () { return filer.Detach(); });
attempt("unknown", function () { return filer.NoSuchMethod(); });
out.push("done");
WScript.Echo(out.join(";"));
)js";
  ProgramRun js = run_program(quoted(system_program(L"cscript.exe")) + L" //nologo " +
                              quoted(windows_path(script)));
  EXPECT_EQ(0u, js.exit_code) << js.output;
  std::string line = squeeze(js.output);
  // Methods by name with script arguments: Attach(0) takes the number 0 as a LONG_PTR; with no
  // stream attached LoadString gives a null string (a script sees an empty one) and SaveString
  // does nothing, both S_OK; SaveLong needs a stream and reports an error.
  EXPECT_NE(std::string::npos, line.find("attach:undefined[];")) << line;
  EXPECT_NE(std::string::npos, line.find("loadstring:string[];")) << line;
  EXPECT_NE(std::string::npos, line.find("savestring:undefined[];")) << line;
  EXPECT_NE(std::string::npos, line.find("savelong:threw:")) << line;
  // Wine's JScript cannot take a VT_I8 result (Detach's LONG_PTR): it raises E_NOTIMPL.
  EXPECT_NE(std::string::npos, line.find("detach:threw:80004001;")) << line;
  // An unknown name: "Object doesn't support this property or method".
  EXPECT_NE(std::string::npos, line.find("unknown:threw:800a01b6;done")) << line;
  std::printf("cscript printed: %s\n", line.c_str());
}

TEST_F(WineCom, ApplicationManifestCreatesTheFilerWithoutRegistration) {
  // SetUp unregistered the DLL: no key of the class is left to find.
  ASSERT_NE(0u, reg_query(L"HKEY_CLASSES_ROOT\\CLSID\\" +
                          tessel::platform::guid_to_text(CLSID_QvIStreamFiler)).exit_code);
  ProgramRun run = run_program(quoted(program_folder() + L"regfree_client.exe") + L" " +
                               quoted(dll_path()));
  EXPECT_EQ(0u, run.exit_code) << run.output;
  std::printf("regfree_client printed:\n%s\n", run.output.c_str());
}

TEST_F(WineCom, TheManifestInsideTheDllCreatesTheFilerWithoutRegistration) {
  ProgramRun run = run_program(quoted(program_folder() + L"regfree_dll_manifest.exe") + L" " +
                               quoted(dll_path()));
  EXPECT_EQ(0u, run.exit_code) << run.output;
  std::printf("regfree_dll_manifest printed:\n%s\n", run.output.c_str());
}

}  // namespace
#endif
