// The class factory of the library's COM class: one cached object per class, kept by the
// module. Beyond the module's own reference, every reference and every LockServer(TRUE)
// holds the module's lock count, so the library stays loaded while a client holds the
// factory.
#pragma once

#include <tessel/win32.h>

#include <atomic>

namespace tessel::module {

// Makes an object of the class: the plain one for a null `outer`, an aggregated one else
// (then `iid` is IID_IUnknown).
using CreatorFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

class ClassFactory final : public IClassFactory {
public:
  explicit ClassFactory(CreatorFunction creator) : creator_(creator) {}
  virtual ~ClassFactory() = default;

  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) override;
  STDMETHOD(LockServer)(BOOL lock) override;

private:
  CreatorFunction creator_;
  std::atomic<ULONG> refs_{1};  // the module's own
};

}  // namespace tessel::module
