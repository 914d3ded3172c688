// The DLL's entry point: the C runtime has made the library's static objects by now, and the
// library refuses to load when one of them could not be made.
#include "module/module_state.h"
#include "platform/win32/windows.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (!tessel::module::module_ready()) return FALSE;
  }
  return TRUE;
}
