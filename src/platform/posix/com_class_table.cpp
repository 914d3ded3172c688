// The in-process class table: class objects registered with CoRegisterClassObject, then the
// library's own classes through the hook of platform/com.h. Initialising COM is counted per
// thread, and the calls that need it fail without it, as ole32's do; a thread that has not
// initialised COM belongs to the multithreaded apartment while any thread has entered it.
#include "platform/com.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

struct Registration {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
  DWORD context;
};

struct ClassTable {
  std::mutex mutex;
  std::vector<Registration> entries;
  DWORD next_cookie = 1;
};

ClassTable& table() {
  static ClassTable* t = new ClassTable;  // lives until exit, past every static destructor
  return *t;
}

std::atomic<tessel::platform::ClassObjectSource> g_library_source{nullptr};
std::atomic<long> g_multithreaded{0};

struct ThreadApartment {
  unsigned count = 0;
  DWORD mode = 0;
};
thread_local ThreadApartment t_apartment;

bool initialised() { return t_apartment.count > 0 || g_multithreaded.load() > 0; }

// The registered class object for `clsid` in `context`, with a reference; null if none.
IUnknown* registered(REFCLSID clsid, DWORD context) {
  ClassTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (const Registration& r : t.entries)
    if (r.clsid == clsid && (r.context & context) != 0) {
      r.object->AddRef();
      return r.object;
    }
  return nullptr;
}

}  // namespace

namespace tessel::platform {

void set_library_class_source(ClassObjectSource source) { g_library_source.store(source); }

}  // namespace tessel::platform

extern "C" {

HRESULT CoInitializeEx(PVOID, DWORD flags) {
  const DWORD mode = flags & COINIT_APARTMENTTHREADED;
  ThreadApartment& a = t_apartment;
  if (a.count > 0 && a.mode != mode) return RPC_E_CHANGED_MODE;
  a.mode = mode;
  if (a.count++ > 0) return S_FALSE;
  if (mode == COINIT_MULTITHREADED) g_multithreaded.fetch_add(1);
  return S_OK;
}

HRESULT CoInitialize(PVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  ThreadApartment& a = t_apartment;
  if (a.count == 0) return;
  if (--a.count == 0 && a.mode == COINIT_MULTITHREADED) g_multithreaded.fetch_sub(1);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD,
                              DWORD* cookie) {
  if (cookie != nullptr) *cookie = 0;
  if (object == nullptr || cookie == nullptr) return E_INVALIDARG;
  if (!initialised()) return CO_E_NOTINITIALIZED;
  ClassTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  object->AddRef();
  const DWORD id = t.next_cookie++;
  t.entries.push_back(Registration{id, clsid, object, context});
  *cookie = id;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* object = nullptr;
  {
    ClassTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it)
      if (it->cookie == cookie) {
        object = it->object;
        t.entries.erase(it);
        break;
      }
  }
  if (object == nullptr) return E_INVALIDARG;
  object->Release();  // outside the lock: the object may revoke or register others as it goes
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, PVOID, REFIID iid, PVOID* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (!initialised()) return CO_E_NOTINITIALIZED;
  if (IUnknown* object = registered(clsid, context)) {
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  if ((context & CLSCTX_INPROC_SERVER) != 0) {
    if (auto source = g_library_source.load()) {
      HRESULT hr = source(clsid, iid, out);
      if (hr != CLASS_E_CLASSNOTAVAILABLE) return hr;
      *out = nullptr;
    }
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         PVOID* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  void* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, &factory);
  if (FAILED(hr)) return hr;
  auto* f = static_cast<IClassFactory*>(factory);
  hr = f->CreateInstance(outer, iid, out);
  f->Release();
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

}  // extern "C"
