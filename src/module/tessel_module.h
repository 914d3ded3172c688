// CTesselModule: the library's DLL module. It owns the object map (the one COM class, the
// stream filer), the lock under which class factories are made, and the registration data.
#pragma once

#include <tessel/win32.h>

#include <string>

#include "platform/lock.h"

namespace tessel::module {
class ClassFactory;
}

class CTesselModule {
public:
  // {563C6665-FB33-4AFF-9F93-33D4FA435B81}
  static constexpr GUID kAppId = {
      0x563C6665, 0xFB33, 0x4AFF, {0x9F, 0x93, 0x33, 0xD4, 0xFA, 0x43, 0x5B, 0x81}};
  static constexpr unsigned kAppIdScript = 101;
  static constexpr unsigned kClassScript = 102;

  // Makes itself the process's module and runs each class's initialisation.
  CTesselModule();
  // Runs each class's termination and drops the cached class factories.
  ~CTesselModule();
  CTesselModule(const CTesselModule&) = delete;
  CTesselModule& operator=(const CTesselModule&) = delete;

  // The process's module; null before it is made and after it is gone.
  static CTesselModule* instance();

  const GUID& libid() const { return libid_; }

  HRESULT DllCanUnloadNow();
  HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
  HRESULT DllRegisterServer();
  HRESULT DllUnregisterServer();

  // Runs a registry script of the module (kAppIdScript, kClassScript) with the module's
  // replacements, MODULE and APPID.
  HRESULT UpdateRegistryFromResource(unsigned id, bool do_register);

private:
  static void set_instance(CTesselModule* module);

  tessel::platform::RecursiveLock lock_;
  GUID libid_{};
  tessel::module::ClassFactory* filer_factory_ = nullptr;
};
