// Placeholder entry points of the compound file until the POSIX MS-CFB implementation lands:
// every call fails cleanly. Weak, so the real definitions replace them.
#include "platform/storage.h"


__attribute__((weak)) HRESULT StgOpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD,
                                             IStorage** storage) {
  if (storage != nullptr) *storage = nullptr;
  return STG_E_UNKNOWN;
}

__attribute__((weak)) HRESULT StgCreateDocfile(const OLECHAR*, DWORD, DWORD,
                                               IStorage** storage) {
  if (storage != nullptr) *storage = nullptr;
  return STG_E_UNKNOWN;
}

