// IQvFiler: the dual interface of the stream filer, the library's one COM class, with the
// identifiers of the class, the interface and the type library that describes them.
#pragma once

#include <tessel/win32.h>

// Win32's string-table function is a macro of that name; call LoadStringW by its own name.
#ifdef LoadString
#undef LoadString
#endif

// {1AACDF40-7E60-4E92-8875-B8A23A869780}
inline constexpr IID IID_IQvFiler = {
    0x1AACDF40, 0x7E60, 0x4E92, {0x88, 0x75, 0xB8, 0xA2, 0x3A, 0x86, 0x97, 0x80}};
// {223CE074-AA67-4CBC-8CA5-B30475E56224}: the class QvIStreamFiler.
inline constexpr CLSID CLSID_QvIStreamFiler = {
    0x223CE074, 0xAA67, 0x4CBC, {0x8C, 0xA5, 0xB3, 0x04, 0x75, 0xE5, 0x62, 0x24}};
// {00C96DCB-5D02-4352-A5DE-BA10E37227E2}: the type library TesselLib 1.0.
inline constexpr GUID LIBID_TesselLib = {
    0x00C96DCB, 0x5D02, 0x4352, {0xA5, 0xDE, 0xBA, 0x10, 0xE3, 0x72, 0x27, 0xE2}};

// Saves numbers, raw bytes and strings on an attached IStream and loads them back in the same
// order; every number little-endian, nothing written between values. The stream is borrowed:
// attaching adds no reference. Dispatch identifiers 1 to 14 follow the order below.
struct IQvFiler : public IDispatch {
  STDMETHOD(SaveDouble)(double i_dVal) = 0;                       // 8 bytes
  STDMETHOD(SaveLong)(LONG i_lVal) = 0;                           // 4 bytes
  STDMETHOD(SaveInt)(int i_iVal) = 0;                             // 4 bytes
  STDMETHOD(SaveBuffer)(LONG_PTR i_pBuffer, ULONG i_ulNum) = 0;   // i_ulNum bytes at i_pBuffer
  STDMETHOD(LoadDouble)(double* o_pdVal) = 0;
  STDMETHOD(LoadLong)(LONG* o_plVal) = 0;
  STDMETHOD(LoadInt)(int* o_piVal) = 0;
  // Reads i_ulNum bytes into the buffer whose address the caller stored in *o_pBuffer.
  STDMETHOD(LoadBuffer)(LONG_PTR* o_pBuffer, ULONG i_ulNum) = 0;
  // Attaches the IStream at address i_pUnkown (0 detaches).
  STDMETHOD(Attach)(LONG_PTR i_pUnkown) = 0;
  STDMETHOD(Detach)(LONG_PTR* o_ppUnkown) = 0;
  // A 32-bit byte length L, then L bytes: the UTF-16LE text and one zero unit (L = 0: null).
  STDMETHOD(SaveString)(BSTR i_bsString) = 0;
  // The caller frees the result; a null result when the stream holds no valid string, with
  // the stream left where it was.
  STDMETHOD(LoadString)(BSTR* o_pbsString) = 0;
  STDMETHOD(SaveSIZE_T)(ULONG_PTR i_sztVal) = 0;                  // the low 32 bits
  STDMETHOD(LoadSIZE_T)(ULONG_PTR* o_psztVal) = 0;                // zero-extended
protected:
  ~IQvFiler() = default;
};
