// The exported COM server entry points, answered by the module object.
#include <tessel/com_server.h>

#include "module/tessel_module.h"

HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  CTesselModule* module = CTesselModule::instance();
  return module != nullptr ? module->DllCanUnloadNow() : S_OK;
}

HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  CTesselModule* module = CTesselModule::instance();
  if (module == nullptr) return E_UNEXPECTED;
  return module->DllGetClassObject(clsid, iid, object);
}

HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  CTesselModule* module = CTesselModule::instance();
  return module != nullptr ? module->DllRegisterServer() : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  CTesselModule* module = CTesselModule::instance();
  return module != nullptr ? module->DllUnregisterServer() : E_UNEXPECTED;
}
