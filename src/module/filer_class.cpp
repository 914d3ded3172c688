// The stream filer class's creation function, from the filer itself.
#include "module/filer_class.h"

#include "host/stream_filer.h"

namespace tessel::module {

HRESULT create_filer(IUnknown* outer, REFIID iid, void** object) {
  return CreateStreamFiler(outer, iid, object);
}

}  // namespace tessel::module
