// The exported COM server entry points, answered by the module object.
#include <tessel/com_server.h>

#include "module/module_state.h"
#include "module/tessel_module.h"

HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  CTesselModule* module = CTesselModule::instance();
  return module != nullptr ? module->DllCanUnloadNow() : S_OK;
}

HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Without its process-wide objects (a BSTR constant could not be made) the module serves
  // nothing; on Windows it would not even have loaded.
  if (!tessel::module::module_ready()) return E_UNEXPECTED;
  return CTesselModule::instance()->DllGetClassObject(clsid, iid, object);
}

HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  CTesselModule* module = CTesselModule::instance();
  return module != nullptr ? module->DllRegisterServer() : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  CTesselModule* module = CTesselModule::instance();
  return module != nullptr ? module->DllUnregisterServer() : E_UNEXPECTED;
}
