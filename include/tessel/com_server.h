// The library's four in-process COM server entry points (the stream filer class).
#pragma once

#include <tessel/export.h>
#include <tessel/win32.h>

extern "C" {
// S_OK when no filer object and no locked or held class factory exists, else S_FALSE.
TESSEL_API HRESULT STDMETHODCALLTYPE DllCanUnloadNow();
// The class factory of CLSID_QvIStreamFiler; CLASS_E_CLASSNOTAVAILABLE for any other class.
TESSEL_API HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// Registers (removes) the AppID, the class with its ProgIDs, and the type library TesselLib.
TESSEL_API HRESULT STDMETHODCALLTYPE DllRegisterServer();
TESSEL_API HRESULT STDMETHODCALLTYPE DllUnregisterServer();
}
