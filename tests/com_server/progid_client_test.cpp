// A client that knows only the ProgID: CLSIDFromProgID, CoCreateInstance for IDispatch, and
// every method called by name with VARIANT arguments, saving each kind of value into a memory
// stream (CreateStreamOnHGlobal) and loading it back; the bytes are the filer's layouts. On
// Windows the DLL is registered by regsvr32 and the object comes from Tessel.dll through the
// system's COM; on POSIX DllRegisterServer fills the in-process registry and our COM subset
// finds the library's own class.
#include <gtest/gtest.h>

#include <tessel/com_server.h>
#include <tessel/filer.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com_progid.h"
#include "support/fake_host.h"

#if defined(_WIN32)
#include <windows.h>
#include "wine_tools.h"
#endif

namespace {

class Registered {
public:
  Registered() {
#if defined(_WIN32)
    // The system's regsvr32 registers the real DLL beside the test program.
    auto run = tessel_test::run_program(L"\"" + tessel_test::system_program(L"regsvr32.exe") +
                                        L"\" /s \"" + tessel_test::program_folder() +
                                        L"Tessel.dll\"");
    ok = run.exit_code == 0;
#else
    ok = DllRegisterServer() == S_OK;
#endif
  }
  ~Registered() {
#if defined(_WIN32)
    tessel_test::run_program(L"\"" + tessel_test::system_program(L"regsvr32.exe") +
                             L"\" /s /u \"" + tessel_test::program_folder() + L"Tessel.dll\"");
#else
    DllUnregisterServer();
#endif
  }
  bool ok = false;
};

// Late binding: names to dispatch identifiers, arguments as VARIANTs (given first to last).
class Dispatcher {
public:
  explicit Dispatcher(IDispatch* dispatch) : dispatch_(dispatch) {}
  HRESULT call(const char16_t* name, std::vector<VARIANT> args, VARIANT* result = nullptr) {
    DISPID id = 0;
    LPOLESTR names[] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(name))};
    HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    if (result != nullptr) VariantInit(result);
    return dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                             nullptr, nullptr);
  }

private:
  IDispatch* dispatch_;
};

VARIANT variant(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}
VARIANT v_i8(LONGLONG value) {
  VARIANT v = variant(VT_I8);
  v.llVal = value;
  return v;
}
VARIANT v_i4(LONG value) {
  VARIANT v = variant(VT_I4);
  v.lVal = value;
  return v;
}
VARIANT v_r8(double value) {
  VARIANT v = variant(VT_R8);
  v.dblVal = value;
  return v;
}
VARIANT v_bstr(BSTR value) {
  VARIANT v = variant(VT_BSTR);
  v.bstrVal = value;
  return v;
}

BSTR bstr(const char16_t* text) { return SysAllocString(reinterpret_cast<const OLECHAR*>(text)); }

std::string hex(const unsigned char* data, std::size_t size) {
  std::string out;
  char b[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(b, sizeof b, "%02x", data[i]);
    out += b;
  }
  return out;
}

std::string stream_bytes(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  stream->Seek(zero, STREAM_SEEK_END, &end);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(end.QuadPart));
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  return hex(bytes.data(), read);
}

TEST(ProgIdClient, SavesAndLoadsEveryKindThroughIDispatch) {
  tessel_test::ComApartment apartment;
  Registered registered;
  ASSERT_TRUE(registered.ok);
  CLSID clsid{};
  ASSERT_EQ(S_OK, CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(u"Tessel.QvIStreamFiler"), &clsid));
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&dispatch)));
#if defined(_WIN32)
  // The object came from the registered Tessel.dll, not from this program's own copy.
  EXPECT_NE(nullptr, GetModuleHandleW(L"Tessel.dll"));
#endif
  IStream* stream = nullptr;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  Dispatcher filer(dispatch);
  ASSERT_EQ(S_OK, filer.call(u"Attach", {v_i8(reinterpret_cast<LONG_PTR>(stream))}));
  const unsigned char buffer[3] = {0xAA, 0xBB, 0xCC};
  BSTR a = bstr(u"A");
  BSTR empty = bstr(u"");
  ASSERT_EQ(S_OK, filer.call(u"SaveDouble", {v_r8(1.0)}));
  ASSERT_EQ(S_OK, filer.call(u"SaveLong", {v_i4(-1)}));
  ASSERT_EQ(S_OK, filer.call(u"SaveInt", {v_i4(7)}));
  ASSERT_EQ(S_OK, filer.call(u"SaveBuffer", {v_i8(reinterpret_cast<LONG_PTR>(buffer)), v_i4(3)}));
  ASSERT_EQ(S_OK, filer.call(u"SaveString", {v_bstr(a)}));
  ASSERT_EQ(S_OK, filer.call(u"SaveString", {v_bstr(empty)}));
  ASSERT_EQ(S_OK, filer.call(u"SaveString", {v_bstr(nullptr)}));
  ASSERT_EQ(S_OK, filer.call(u"SaveSIZE_T", {v_i8(0x123456789LL)}));
  SysFreeString(a);
  SysFreeString(empty);
  EXPECT_EQ("000000000000f03f"   // SaveDouble(1.0)
            "ffffffff"           // SaveLong(-1)
            "07000000"           // SaveInt(7)
            "aabbcc"             // SaveBuffer, 3 bytes
            "0400000041000000"   // SaveString("A"): length 4, 'A', the zero unit
            "020000000000"       // SaveString(""): length 2, the zero unit
            "00000000"           // SaveString(null): length 0
            "89674523",          // SaveSIZE_T(0x123456789): the low 32 bits
            stream_bytes(stream));

  LARGE_INTEGER zero{};
  ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
  VARIANT r;
  ASSERT_EQ(S_OK, filer.call(u"LoadDouble", {}, &r));
  EXPECT_EQ(VT_R8, r.vt);
  EXPECT_EQ(1.0, r.dblVal);
  ASSERT_EQ(S_OK, filer.call(u"LoadLong", {}, &r));
  EXPECT_EQ(VT_I4, r.vt);
  EXPECT_EQ(-1, r.lVal);
  ASSERT_EQ(S_OK, filer.call(u"LoadInt", {}, &r));
  EXPECT_EQ(7, r.intVal);
  unsigned char back[3] = {};
  LONGLONG address = reinterpret_cast<LONG_PTR>(back);
  VARIANT by_ref = variant(VT_BYREF | VT_I8);
  by_ref.pllVal = &address;
  ASSERT_EQ(S_OK, filer.call(u"LoadBuffer", {by_ref, v_i4(3)}));
  EXPECT_EQ("aabbcc", hex(back, 3));
  ASSERT_EQ(S_OK, filer.call(u"LoadString", {}, &r));
  ASSERT_EQ(VT_BSTR, r.vt);
  ASSERT_EQ(1u, SysStringLen(r.bstrVal));
  EXPECT_EQ(u'A', r.bstrVal[0]);
  VariantClear(&r);
  ASSERT_EQ(S_OK, filer.call(u"LoadString", {}, &r));
  ASSERT_EQ(VT_BSTR, r.vt);
  EXPECT_NE(nullptr, r.bstrVal);
  EXPECT_EQ(0u, SysStringLen(r.bstrVal));
  VariantClear(&r);
  ASSERT_EQ(S_OK, filer.call(u"LoadString", {}, &r));
  ASSERT_EQ(VT_BSTR, r.vt);
  // The filer gives a null BSTR here; Wine's ITypeInfo::Invoke hands an [out, retval] null
  // string back as an empty one.
  EXPECT_TRUE(r.bstrVal == nullptr || SysStringLen(r.bstrVal) == 0);
  std::printf("null string through IDispatch: %s\n", r.bstrVal == nullptr ? "null" : "empty");
  VariantClear(&r);
  ASSERT_EQ(S_OK, filer.call(u"LoadSIZE_T", {}, &r));
  EXPECT_EQ(0x23456789ull, static_cast<unsigned long long>(r.ullVal));
  ASSERT_EQ(S_OK, filer.call(u"Detach", {}, &r));
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(stream), r.llVal);
  stream->Release();
  dispatch->Release();
#if defined(_WIN32)
  CoFreeUnusedLibraries();
#endif
}

}  // namespace
