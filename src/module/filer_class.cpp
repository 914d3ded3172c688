// The stream filer class is not part of this build yet: no object can be made.
#include "module/filer_class.h"

namespace tessel::module {

HRESULT create_filer(IUnknown*, REFIID, void** object) {
  if (object != nullptr) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace tessel::module
