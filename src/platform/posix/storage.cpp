// The structured-storage calls on POSIX: Tessel's own compound file (src/storage/) on files.
#include <cstdlib>

#include "platform/storage.h"
#include "storage/compound_file.h"

HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                       DWORD reserved, IStorage** storage) {
  return tessel::storage::open_file(name, priority, mode, exclude, reserved, storage);
}

HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** storage) {
  return tessel::storage::create_file(name, mode, reserved, storage);
}

void CoTaskMemFree(void* memory) { std::free(memory); }
