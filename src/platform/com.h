// What the library needs of the COM runtime beyond the public types of win32.h: the hook
// through which the library serves its own classes on POSIX. On Windows the runtime is ole32
// and oleaut32, and the registry or a manifest leads it to the library's DllGetClassObject.
#pragma once

#include <tessel/win32.h>

namespace tessel::platform {

// Asked for a class object of the library itself (DllGetClassObject's contract).
using ClassObjectSource = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);

// On POSIX, CoGetClassObject and CoCreateInstance turn to `source` for a class that nobody
// registered with CoRegisterClassObject, as Windows turns to a registered in-process server.
// Null removes it. On Windows this does nothing.
void set_library_class_source(ClassObjectSource source);

}  // namespace tessel::platform
