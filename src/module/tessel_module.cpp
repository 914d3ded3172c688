// The module object: the object map of one entry, class factories made under the module's
// lock, and registration from the module's two scripts and its type library.
#include "module/tessel_module.h"

#include <tessel/com_server.h>
#include <tessel/filer.h>

#include <mutex>
#include <new>
#include <vector>

#include "host/stream_filer.h"
#include "module/class_factory.h"
#include "module/module_lock.h"
#include "module/registrar.h"
#include "platform/com.h"
#include "platform/com_server.h"
#include "platform/guid_text.h"

namespace {

// The object map: each COM class the module serves, with its registry script and the hooks
// the module runs when it is made and destroyed (the filer needs none).
struct ObjectMapEntry {
  const CLSID* clsid;
  tessel::module::CreatorFunction create;
  unsigned registry_script;
  void (*class_init)();
  void (*class_term)();
};

const ObjectMapEntry kObjectMap[] = {
    {&CLSID_QvIStreamFiler, &CreateStreamFiler, CTesselModule::kClassScript, nullptr, nullptr},
};

// Where POSIX's COM runtime asks for the library's own classes: the exported entry point, as
// Windows' runtime calls it.
HRESULT library_class_object(REFCLSID clsid, REFIID iid, void** object) {
  return ::DllGetClassObject(clsid, iid, object);
}

}  // namespace

CTesselModule::CTesselModule() : libid_(LIBID_TesselLib) {
  set_instance(this);
  tessel::platform::set_library_class_source(&library_class_object);
  for (const auto& entry : kObjectMap)
    if (entry.class_init != nullptr) entry.class_init();
}

CTesselModule::~CTesselModule() {
  tessel::platform::set_library_class_source(nullptr);
  for (const auto& entry : kObjectMap)
    if (entry.class_term != nullptr) entry.class_term();
  if (filer_factory_ != nullptr) {
    filer_factory_->Release();
    filer_factory_ = nullptr;
  }
  set_instance(nullptr);
}

HRESULT CTesselModule::DllCanUnloadNow() {
  return tessel::module::lock_count() == 0 ? S_OK : S_FALSE;
}

HRESULT CTesselModule::DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  for (const auto& entry : kObjectMap) {
    if (*entry.clsid != clsid) continue;
    {
      std::lock_guard guard(lock_);
      if (filer_factory_ == nullptr) {
        filer_factory_ = new (std::nothrow) tessel::module::ClassFactory(entry.create);
        if (filer_factory_ == nullptr) return E_OUTOFMEMORY;
      }
    }
    return filer_factory_->QueryInterface(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CTesselModule::UpdateRegistryFromResource(unsigned id, bool do_register) {
  std::wstring script;
  if (!tessel::platform::load_registry_script(id, script)) return E_FAIL;
  std::vector<tessel::module::RegistrarReplacement> replacements = {
      {L"MODULE", tessel::platform::module_path()},
      {L"APPID", tessel::platform::guid_to_text(kAppId)},
  };
  return tessel::module::run_registrar_script(script, do_register, replacements);
}

namespace {

// Registration runs under the system's default locale, as the type library's registration
// expects, and puts the caller's locale back afterwards.
class SystemLocale {
public:
  SystemLocale() : saved_(tessel::platform::thread_locale()) {
    tessel::platform::set_thread_locale(LOCALE_SYSTEM_DEFAULT);
  }
  ~SystemLocale() { tessel::platform::set_thread_locale(saved_); }

private:
  unsigned long saved_;
};

}  // namespace

HRESULT CTesselModule::DllRegisterServer() {
  SystemLocale locale;
  HRESULT hr = UpdateRegistryFromResource(kAppIdScript, true);
  if (FAILED(hr)) return hr;
  for (const auto& entry : kObjectMap) {
    hr = UpdateRegistryFromResource(entry.registry_script, true);
    if (FAILED(hr)) return hr;
    // The class belongs to no component category: nothing to register for it.
  }
  return tessel::platform::register_type_library(tessel::platform::module_path());
}

HRESULT CTesselModule::DllUnregisterServer() {
  SystemLocale locale;
  HRESULT first = S_OK;
  for (const auto& entry : kObjectMap) {
    HRESULT hr = UpdateRegistryFromResource(entry.registry_script, false);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  HRESULT hr = tessel::platform::unregister_type_library();
  if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  hr = UpdateRegistryFromResource(kAppIdScript, false);
  if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  return first;
}
