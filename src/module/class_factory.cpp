// The cached class factory: CreateInstance with the aggregation rules, LockServer, and the
// module lock held while anyone but the module refers to it.
#include "module/class_factory.h"

#include <new>

#include "module/module_lock.h"

namespace tessel::module {

HRESULT ClassFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() {
  ULONG n = refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n == 2) lock();
  return n;
}

ULONG ClassFactory::Release() {
  ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 1) unlock();
  if (n == 0) delete this;
  return n;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return creator_(outer, iid, object);
}

HRESULT ClassFactory::LockServer(BOOL lock_it) {
  if (lock_it)
    lock();
  else
    unlock();
  return S_OK;
}

}  // namespace tessel::module
