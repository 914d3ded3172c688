// The creation function of the stream filer class, as the module's object map and
// CQvGlobalData::GenIStreamFiler use it.
#pragma once

#include <tessel/win32.h>

namespace tessel::module {

// A new filer (aggregated when `outer` is given, then `iid` must be IID_IUnknown) answering
// `iid`; E_OUTOFMEMORY when it cannot be allocated.
HRESULT create_filer(IUnknown* outer, REFIID iid, void** object);

}  // namespace tessel::module
