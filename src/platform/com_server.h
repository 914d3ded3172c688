// What the library needs from the platform to be an in-process COM server: its own path, its
// registry scripts, the thread locale that registration runs under, and type-library
// registration (oleaut32's on Windows; on POSIX the same keys written into the registry).
#pragma once

#include <tessel/win32.h>

#include <string>

namespace tessel::platform {

// The full path of the library binary (Tessel.dll; libtessel.so or the program that links the
// library statically).
std::wstring module_path();

// The text of REGISTRY resource `id` (the resources/*.rgs files).
bool load_registry_script(unsigned id, std::wstring& text);

unsigned long thread_locale();
void set_thread_locale(unsigned long lcid);

// Registers the type library in TYPELIB resource 1 of the module at `module_path`, or removes
// its registration.
HRESULT register_type_library(const std::wstring& module_path);
HRESULT unregister_type_library();

}  // namespace tessel::platform
