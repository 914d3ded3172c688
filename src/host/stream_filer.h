// Creation of the stream filer (CQvIStreamFiler), for the module's class factory and
// CQvGlobalData::GenIStreamFiler.
#pragma once

#include <tessel/win32.h>

// Makes a filer and answers `iid` on it into *out. With an outer object the filer is
// aggregated and only IID_IUnknown may be asked for (its own, non-delegating unknown).
// E_POINTER for a null `out`, CLASS_E_NOAGGREGATION, E_OUTOFMEMORY, E_NOINTERFACE.
HRESULT CreateStreamFiler(IUnknown* outer, REFIID iid, void** out);
