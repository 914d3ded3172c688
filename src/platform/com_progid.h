// ProgID lookup. On Windows CLSIDFromProgID is ole32's; on POSIX it reads the same keys from
// the in-process registry (HKCR\<ProgID>\CLSID, following CurVer when there is no CLSID).
#pragma once

#include <tessel/win32.h>

#if !defined(_WIN32)

constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

extern "C" {
HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
}

#endif
