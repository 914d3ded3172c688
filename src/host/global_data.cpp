// CQvGlobalData: host components created in a fixed order, handed out with a reference each,
// and released in a fixed order again.
#include <tessel/filer.h>
#include <tessel/global_data.h>
#include <tessel/host_components.h>

#include "host/global_state.h"
#include "host/stream_filer.h"
#include "platform/screen.h"

// Keeps the host's shared components in one global_state() and hands them out through
// CQvGlobalData. Initialize creates the components needed from the start; the print manager, file
// configuration and PDF password manager can also be created on first request. Getters with an out
// parameter give the caller a reference to release, and class factories are looked up by name
// through the locator. Uninitialize drops most of the state again, so Initialize has to come
// before calls that need the locator, font library, palette or draft factory.
std::list<std::uint64_t>* CQvGlobalData::s_pLstSceneDocData = nullptr;

namespace {

using tessel::host::ComRef;
using tessel::host::global_state;

// Each thread starts with its own 1, and SetCreateGeObjectImpl changes the value for the calling
// thread only.
thread_local int t_create_ge_object_impl = 1;

// The host's components are in-process servers, made without an outer object.
bool create_component(const CLSID& clsid, ComRef& into) {
  IUnknown* object = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
  if (FAILED(hr) || object == nullptr) return false;
  // CoCreateInstance has already counted this reference, so it is adopted; set() would add a
  // second one that nobody releases. On failure, `into` keeps what it held.
  into.adopt(object);
  return true;
}

// The result carries its own reference, which the caller must release. `iid` has to be the
// identifier of Interface, because the cast hides a mismatch from the compiler.
template <typename Interface>
Interface* query(const ComRef& object, const IID& iid) {
  if (!object) return nullptr;
  Interface* result = nullptr;
  if (FAILED(object.get()->QueryInterface(iid, reinterpret_cast<void**>(&result))))
    return nullptr;
  return result;
}

int factory_lookup(BSTR name, IUnknown** out) {
  if (out == nullptr) return 0;
  auto* lookup = query<IQvClassFactoryLookup>(global_state().locator, IID_IQvClassFactoryLookup);
  if (lookup == nullptr) {
    *out = nullptr;
    return 0;
  }
  // The lookup's own result is not passed on: returning 1 means that the locator could be asked,
  // not that a factory was found.
  lookup->GetClassFactory(tessel::host::bstr_constants().draft, name, out);
  lookup->Release();
  return 1;
}

// An empty slot still returns 1, with *out set to null, so callers have to test the pointer as
// well.
int hand_out(const ComRef& object, IUnknown** out) {
  if (out == nullptr) return 0;
  object.copy_to(out);
  return 1;
}

// Creates the component on the first request and keeps it, so later calls share one object. If
// creation fails, *out is left unwritten.
int lazy_get(const CLSID& clsid, ComRef& object, IUnknown** out) {
  if (out == nullptr) return 0;
  if (!object && !create_component(clsid, object)) return 0;
  object.copy_to(out);
  return 1;
}

}  // namespace

namespace tessel::host {

double dpi_scale_from(int dpi) {
  float scale = static_cast<float>(dpi) / 96.0f;
  double result = scale;
  // 105 dpi gives 1.09375 and is flattened to 1.0. Scales below 1.0 pass unchanged: 72 dpi gives
  // 0.75.
  if (result > 1.0 && result < 1.1) result = 1.0;
  return result;
}

}  // namespace tessel::host

// Assignment copies nothing, because the data lives in global_state() and not in the object.
CQvGlobalData& CQvGlobalData::operator=(const CQvGlobalData&) { return *this; }
CQvGlobalData& CQvGlobalData::operator=(CQvGlobalData&&) { return *this; }

int CQvGlobalData::Initialize(void* frmAssembly) {
  auto& s = global_state();
  // The flag keeps a repeated Initialize from initialising a live critical section again.
  if (!s.font_library_lock_made) {
    InitializeCriticalSection(&s.font_library_lock);
    s.font_library_lock_made = true;
  }
  s.frm_assembly = frmAssembly;
  if (!create_component(CLSID_QvComponentFactoryLocator, s.locator)) return 0;
  if (!create_component(CLSID_QvFontLibrary, s.font_library)) return 0;
  // Releases the old print manager before its successor is created; adopting alone would release
  // it only afterwards. The file configuration stays empty until lazy_get is asked for it.
  s.print_manager.clear();
  s.file_config.clear();
  if (!create_component(CLSID_QvPrintManager, s.print_manager)) return 0;
  if (!create_component(CLSID_QvGiPalette, s.palette)) return 0;
  if (!create_component(CLSID_QvDraftAPIFactory, s.draft_factory)) return 0;
  auto* factory = query<IQvDraftAPIFactory>(s.draft_factory, IID_IQvDraftAPIFactory);
  // A draft factory without this interface does not fail Initialize; GenDraftAPI returns 0 later
  // instead.
  if (factory != nullptr) factory->InitFactory();
  s.dpi_scale = tessel::host::dpi_scale_from(tessel::platform::screen_dpi_x());
  s.pdf_password_manager.clear();
  if (factory != nullptr) factory->Release();
  return 1;
}

void CQvGlobalData::Uninitialize() {
  auto& s = global_state();
  s.draft_factory.clear();
  if (s_pLstSceneDocData != nullptr) {
    // The list is owned here, so whoever sets the pointer must have allocated it with new.
    delete s_pLstSceneDocData;
    s_pLstSceneDocData = nullptr;
  }
  s.font_library.clear();
  s.print_manager.clear();
  s.file_config.clear();
  s.palette.clear();
  s.locator.clear();
  s.frm_assembly = nullptr;
  s.pdf_password_manager.clear();
  if (s.font_library_lock_made) {
    DeleteCriticalSection(&s.font_library_lock);
    s.font_library_lock_made = false;
  }
  s.config_option.clear();
  // The product and the file info cache are borrowed pointers: they are forgotten, not deleted.
  s.product = nullptr;
  s.dwg_file_info_cache = nullptr;
}

int CQvGlobalData::GetCCFL(IUnknown** out) { return hand_out(global_state().locator, out); }

int CQvGlobalData::GetDftDbCF(IUnknown** out) {
  return factory_lookup(tessel::host::bstr_constants().draft_db, out);
}
int CQvGlobalData::GetProfileCF(IUnknown** out) {
  return factory_lookup(tessel::host::bstr_constants().profile, out);
}
int CQvGlobalData::GetSessionCF(IUnknown** out) {
  return factory_lookup(tessel::host::bstr_constants().session, out);
}
int CQvGlobalData::GetSupportCF(IUnknown** out) {
  return factory_lookup(tessel::host::bstr_constants().support, out);
}

int CQvGlobalData::GetFontlib(IUnknown** out) {
  auto& s = global_state();
  if (out == nullptr) return 0;
  // Before Initialize there is no lock to take, and nothing to hand out.
  if (!s.font_library_lock_made) {
    *out = nullptr;
    return 0;
  }
  EnterCriticalSection(&s.font_library_lock);
  // Initialize makes the lock before the font library, so after a failed start this can store null
  // and still return 1.
  s.font_library.copy_to(out);
  LeaveCriticalSection(&s.font_library_lock);
  return 1;
}

int CQvGlobalData::GetGiPalette(IUnknown** out) { return hand_out(global_state().palette, out); }

int CQvGlobalData::GetPrintManger(IUnknown** out) {
  return lazy_get(CLSID_QvPrintManager, global_state().print_manager, out);
}
int CQvGlobalData::GetFileFaleCfg(IUnknown** out) {
  return lazy_get(CLSID_QvFileFaleCfg, global_state().file_config, out);
}
int CQvGlobalData::GetPDFPwdManager(IUnknown** out) {
  return lazy_get(CLSID_QvPDFPwdManager, global_state().pdf_password_manager, out);
}

int CQvGlobalData::GetDim3DReborner(IUnknown** out) {
  return hand_out(global_state().dim3d_reborner, out);
}

int CQvGlobalData::SetDim3DReborner(IUnknown* object) {
  global_state().dim3d_reborner.set(object);
  return 1;
}

// Unlike the getters with an out parameter, this lends the pointer without adding a reference. The
// caller must not release it, and it can go stale once the option is replaced or Uninitialize
// runs.
IUnknown* CQvGlobalData::GetCfgInternalOption() { return global_state().config_option.get(); }

int CQvGlobalData::SetCfgInternalOption(IUnknown* object) {
  global_state().config_option.set(object);
  return 1;
}

int CQvGlobalData::GenDraftAPI(GUID clsid, wchar_t* text1, wchar_t* text2, IUnknown* context,
                               IUnknown** result) {
  auto* factory = query<IQvDraftAPIFactory>(global_state().draft_factory, IID_IQvDraftAPIFactory);
  if (factory == nullptr) {
    if (result != nullptr) *result = nullptr;
    return 0;
  }
  GUID copy = clsid;
  // As in factory_lookup, the outcome of the call is not reported: 1 says only that the factory
  // was reached.
  factory->CreateDraftAPI(&copy, text1, text2, context, result);
  factory->Release();
  return 1;
}

int CQvGlobalData::GenIStreamFiler(IQvFiler** out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  HRESULT hr = CreateStreamFiler(nullptr, IID_IQvFiler, reinterpret_cast<void**>(out));
  if (FAILED(hr) || *out == nullptr) {
    *out = nullptr;
    return 0;
  }
  return 1;
}

double CQvGlobalData::GetDPIScale() { return global_state().dpi_scale; }
// Stores the scale as given, without the rounding of dpi_scale_from; the next Initialize that gets
// as far as the DPI step overwrites it.
void CQvGlobalData::SetDPIScale(double scale) { global_state().dpi_scale = scale; }
int CQvGlobalData::GetNurbsCacheCalBoxDispData() { return global_state().nurbs_display; }
void CQvGlobalData::SetNurbsCacheCalBoxDispData(int value) { global_state().nurbs_display = value; }
QvProduct* CQvGlobalData::GetQvProduct() { return global_state().product; }
void CQvGlobalData::SetQvProduct(QvProduct* product) { global_state().product = product; }
QvDwgFileInfoCache* CQvGlobalData::GetQvDwgFileInfoCache() {
  return global_state().dwg_file_info_cache;
}
void CQvGlobalData::SetQvDwgFileInfoCache(QvDwgFileInfoCache* cache) {
  global_state().dwg_file_info_cache = cache;
}
void* CQvGlobalData::GetQvFrmAssembly() { return global_state().frm_assembly; }
int CQvGlobalData::GetCreateGeObjectImpl() { return t_create_ge_object_impl; }
void CQvGlobalData::SetCreateGeObjectImpl(int value) { t_create_ge_object_impl = value; }

GUID CQvGlobalData::GetQvAppID() {
  // {E07264EA-21BC-4826-8019-4D0338250C9A}
  return {0xE07264EA, 0x21BC, 0x4826, {0x80, 0x19, 0x4D, 0x03, 0x38, 0x25, 0x0C, 0x9A}};
}

GUID CQvGlobalData::GetEbAppID() {
  // {70C6EE94-0859-4918-B5DA-8912B29D80A0}
  return {0x70C6EE94, 0x0859, 0x4918, {0xB5, 0xDA, 0x89, 0x12, 0xB2, 0x9D, 0x80, 0xA0}};
}
