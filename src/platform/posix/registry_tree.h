// The in-process key tree behind the POSIX registry calls. It lives as long as the process
// and starts with the root keys only; HKEY_CLASSES_ROOT is HKLM\Software\Classes, as the
// merged view on Windows shows it to a machine-wide registration.
#pragma once

namespace tessel::platform::posix {

// Empties every root key. For tests and the fuzz target, which need a fresh registry.
void registry_clear();

}  // namespace tessel::platform::posix
