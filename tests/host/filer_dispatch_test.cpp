// The filer through IDispatch, one table of calls for both targets: on Windows the system's
// ITypeInfo::Invoke over the type library in TYPELIB 1, on POSIX the library's own member
// table. The type information itself is compared with the members the interface declares.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/filer_support.h"

namespace filer_test {
namespace {

// The tests drive the filer by member name and VARIANT arguments, then look at the stream's bytes
// or at the returned VARIANT. call() looks up the name, turns the arguments round, invokes the
// member and clears the arguments, so the v_ helpers hand it values it will free. kMembers is the
// shared reference: the type information and the name lookup are both checked against it.
VARIANT v_i4(LONG x) { VARIANT v; VariantInit(&v); v.vt = VT_I4; v.lVal = x; return v; }
VARIANT v_i8(LONGLONG x) { VARIANT v; VariantInit(&v); v.vt = VT_I8; v.llVal = x; return v; }
VARIANT v_r8(double x) { VARIANT v; VariantInit(&v); v.vt = VT_R8; v.dblVal = x; return v; }
VARIANT v_str(const char* ascii) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  const OleString s = ole(ascii);
  // The VARIANT owns this string; call() frees it through VariantClear.
  v.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return v;
}
VARIANT v_null_str() { VARIANT v; VariantInit(&v); v.vt = VT_BSTR; v.bstrVal = nullptr; return v; }

// The odd starting id matches no member, so a lookup that fails without storing anything cannot
// pass for a real one.
DISPID id_of(IDispatch* d, const char* name) {
  OleString n = ole(name);
  // GetIDsOfNames takes pointers to writable text, hence the local copy instead of a constant
  // string.
  LPOLESTR names[] = {n.data()};
  DISPID id = 12345;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << name;
  return id;
}

// Calls `name` with `args` in the order written (DISPPARAMS holds them last to first).
HRESULT call(IDispatch* d, const char* name, std::vector<VARIANT> args, VARIANT* result,
             UINT* arg_error = nullptr, WORD flags = DISPATCH_METHOD) {
  // For SaveBuffer(address, count) the array holds count at index 0 and address at index 1.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                       static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO exception{};
  UINT error = 99;
  HRESULT hr = d->Invoke(id_of(d, name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                         &exception, &error);
  if (arg_error != nullptr) *arg_error = error;
  // Copying a VARIANT in a vector copies only the string pointer, so this frees the caller's
  // strings too: an argument made by v_str serves for one call. Clearing a VT_BYREF value leaves
  // what it points to alone.
  for (VARIANT& v : reversed) VariantClear(&v);
  return hr;
}

struct Member {
  const char* name;
  DISPID id;
  const char* help;
  VARTYPE params[2];  // the declared parameters, a pointer as VT_BYREF | its type; 0 ends
  // Runs parallel to params: flags[i] belongs to params[i].
  USHORT flags[2];
};

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kOut = PARAMFLAG_FOUT;
constexpr USHORT kRet = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr VARTYPE kRef = VT_BYREF;

// A row with one parameter leaves the second slot zero. The help texts have a column of their own
// because they are not always "method " plus the name: SaveSIZE_T's says SaveSize_t.
const Member kMembers[] = {
    {"SaveDouble", 1, "method SaveDouble", {VT_R8}, {kIn}},
    {"SaveLong", 2, "method SaveLong", {VT_I4}, {kIn}},
    {"SaveInt", 3, "method SaveInt", {VT_INT}, {kIn}},
    {"SaveBuffer", 4, "method SaveBuffer", {VT_I8, VT_UI4}, {kIn, kIn}},
    {"LoadDouble", 5, "method LoadDouble", {VT_R8 | kRef}, {kRet}},
    {"LoadLong", 6, "method LoadLong", {VT_I4 | kRef}, {kRet}},
    {"LoadInt", 7, "method LoadInt", {VT_INT | kRef}, {kRet}},
    {"LoadBuffer", 8, "method LoadBuffer", {VT_I8 | kRef, VT_UI4}, {kOut, kIn}},
    {"Attach", 9, "method Attach", {VT_I8}, {kIn}},
    {"Detach", 10, "method Detach", {VT_I8 | kRef}, {kRet}},
    {"SaveString", 11, "method SaveString", {VT_BSTR}, {kIn}},
    {"LoadString", 12, "method LoadString", {VT_BSTR | kRef}, {kRet}},
    {"SaveSIZE_T", 13, "method SaveSize_t", {VT_UI8}, {kIn}},
    {"LoadSIZE_T", 14, "method LoadSize_t", {VT_UI8 | kRef}, {kRet}},
};

// A parameter's type as the table writes it: VT_PTR becomes VT_BYREF on the pointee.
VARTYPE flat(const TYPEDESC& t) {
  // Only one pointer level is unwrapped: a pointer to VT_R8 becomes VT_R8 | VT_BYREF, as in
  // LoadDouble's row.
  if (t.vt == VT_PTR && t.lptdesc != nullptr) return static_cast<VARTYPE>(t.lptdesc->vt | VT_BYREF);
  return t.vt;
}

TEST(FilerDispatch, TypeInformationDescribesTheInterface) {
  Ref<IQvFiler> f(make_filer());
  UINT count = 0;
  ASSERT_EQ(f->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // Starting from a non-null pointer shows that a refused index also clears the output.
  ITypeInfo* bad = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(f->GetTypeInfo(1, LOCALE_USER_DEFAULT, &bad), DISP_E_BADINDEX);
  EXPECT_EQ(bad, nullptr);
  Ref<ITypeInfo> info;
  ASSERT_EQ(f->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out()), S_OK);

  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == IID_IQvFiler);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FDUAL, 0);
  // Copied out first, since attr must not be read once it has been released.
  const UINT funcs = attr->cFuncs;
  info->ReleaseTypeAttr(attr);

  BSTR name = nullptr, doc = nullptr;
  // MEMBERID_NIL asks for the name and help text of the interface itself instead of one of its
  // members.
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(text_of(name), ole("IQvFiler"));
  EXPECT_EQ(text_of(doc), ole("IQvFiler Interface"));
  SysFreeString(name);
  SysFreeString(doc);

  int seen = 0;
  for (UINT i = 0; i < funcs; ++i) {
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &fd), S_OK);
    const Member* m = nullptr;
    // Matched by dispatch id, not by position, because the list also holds inherited methods and
    // its order is not assumed.
    for (const Member& candidate : kMembers)
      if (candidate.id == fd->memid) m = &candidate;
    if (m == nullptr) {  // the IUnknown and IDispatch methods of the dispatch view
      // Each description obtained must be given back, on this early way out as well.
      info->ReleaseFuncDesc(fd);
      continue;
    }
    ++seen;
    SCOPED_TRACE(m->name);
    EXPECT_EQ(fd->invkind, INVOKE_FUNC);
    // The dispatch view: a trailing [out, retval] is the result, not a parameter.
    const int declared = m->params[1] != 0 ? 2 : 1;
    // LoadDouble declares one parameter, marked as the return value, so the view shows 0
    // parameters and a VT_R8 result. LoadBuffer's last parameter is a plain input, so both of its
    // parameters stay and the result is VT_VOID.
    const bool retval = m->flags[declared - 1] == kRet;
    // Must stop the test on a mismatch: the loop below uses cParams to index the two-element
    // arrays in the row.
    ASSERT_EQ(fd->cParams, declared - (retval ? 1 : 0));
    for (int p = 0; p < fd->cParams; ++p) {
      EXPECT_EQ(flat(fd->lprgelemdescParam[p].tdesc), m->params[p]) << p;
      EXPECT_EQ(fd->lprgelemdescParam[p].paramdesc.wParamFlags, m->flags[p]) << p;
    }
    EXPECT_EQ(fd->elemdescFunc.tdesc.vt, retval ? (m->params[declared - 1] & ~kRef) : VT_VOID);
    BSTR member = nullptr, help = nullptr;
    ASSERT_EQ(info->GetDocumentation(fd->memid, &member, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(text_of(member), ole(m->name));
    EXPECT_EQ(text_of(help), ole(m->help));
    SysFreeString(member);
    SysFreeString(help);
    info->ReleaseFuncDesc(fd);
  }
  // Without this count, a member absent from the type information would go unnoticed, as the loop
  // only checks those it finds.
  EXPECT_EQ(seen, 14);
}

TEST(FilerDispatch, NamesResolveToTheirDispatchIdentifiers) {
  Ref<IQvFiler> f(make_filer());
  for (const Member& m : kMembers) EXPECT_EQ(id_of(f.get(), m.name), m.id) << m.name;
  EXPECT_EQ(id_of(f.get(), "savedouble"), 1);  // without regard to case
  EXPECT_EQ(id_of(f.get(), "LOADSTRING"), 12);

  OleString unknown = ole("SaveEverything");
  LPOLESTR names[] = {unknown.data()};
  DISPID id = 0;
  EXPECT_EQ(f->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // The interface argument is reserved and must be IID_NULL, so even a valid interface id is
  // refused.
  EXPECT_EQ(f->GetIDsOfNames(IID_IQvFiler, names, 1, LOCALE_USER_DEFAULT, &id),
            DISP_E_UNKNOWNINTERFACE);
}

TEST(FilerDispatch, CallsWriteTheSameBytes) {
  struct Case {
    const char* method;
    std::vector<VARIANT> args;
    const char* bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"SaveDouble", {v_r8(1.0)}, "00 00 00 00 00 00 F0 3F"});
  cases.push_back({"SaveDouble", {v_i4(2)}, "00 00 00 00 00 00 00 40"});  // coerced
  cases.push_back({"SaveLong", {v_i4(-1)}, "FF FF FF FF"});
  cases.push_back({"SaveLong", {v_str("42")}, "2A 00 00 00"});
  cases.push_back({"SaveInt", {v_r8(2.5)}, "02 00 00 00"});  // rounded half to even
  // The signed 64-bit argument is coerced to the unsigned parameter, and the filer then stores its
  // low 32 bits.
  cases.push_back({"SaveSIZE_T", {v_i8(0x123456789LL)}, "89 67 45 23"});
  cases.push_back({"SaveString", {v_str("A")}, "04 00 00 00 41 00 00 00"});
  cases.push_back({"SaveString", {v_null_str()}, "00 00 00 00"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.method);
    // A new stream and filer for each row, so the contents are that one call's bytes.
    Ref<IStream> s(stream_with({}));
    Ref<IQvFiler> f(make_filer(s.get()));
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call(f.get(), c.method, c.args, &result), S_OK);
    // The Save methods return nothing, so the result stays empty.
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_EQ(to_hex(contents(s.get())), to_hex(hex(c.bytes)));
  }
}

TEST(FilerDispatch, ResultsComeBackAsTheirTypes) {
  // In order: a double at 0, a long at 8, an int at 12, the string "A" at 16, a size_t at 24 and
  // two raw bytes at 28. Each load below starts where the one before it ended.
  Ref<IStream> s(stream_with(hex("00 00 00 00 00 00 F0 3F  FF FF FF FF  07 00 00 00"
                                 "04 00 00 00 41 00 00 00  89 67 45 23  DE AD")));
  Ref<IQvFiler> f(make_filer());
  VARIANT r;
  VariantInit(&r);
  // Automation has no stream pointer type here, so the address travels as a 64-bit integer; the
  // filer was made with no stream attached.
  ASSERT_EQ(call(f.get(), "Attach", {v_i8(reinterpret_cast<LONG_PTR>(s.get()))}, &r), S_OK);

  ASSERT_EQ(call(f.get(), "LoadDouble", {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_R8);
  EXPECT_EQ(r.dblVal, 1.0);
  ASSERT_EQ(call(f.get(), "LoadLong", {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, -1);
  ASSERT_EQ(call(f.get(), "LoadInt", {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);  // an int result is handed back as a long
  EXPECT_EQ(r.lVal, 7);
  ASSERT_EQ(call(f.get(), "LoadString", {}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(text_of(r.bstrVal), ole("A"));
  // The returned string belongs to the caller and has to be freed before r takes the next result.
  VariantClear(&r);
  ASSERT_EQ(call(f.get(), "LoadSIZE_T", {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_UI8);
  EXPECT_EQ(r.ullVal, 0x23456789u);

  // LoadBuffer takes the buffer's address by reference.
  unsigned char buffer[2] = {};
  LONGLONG address = reinterpret_cast<LONG_PTR>(buffer);
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_I8 | VT_BYREF;
  // There are two steps to the data: pllVal points to address, and address holds the location of
  // buffer. Both must outlive the call.
  ref.pllVal = &address;
  VARIANT n = v_i4(2);
  ASSERT_EQ(call(f.get(), "LoadBuffer", {ref, n}, &r), S_OK);
  EXPECT_EQ(buffer[0], 0xDE);
  EXPECT_EQ(buffer[1], 0xAD);

  // The stream is at its end: no string. (Wine's Invoke hands a null string back as an
  // empty one; to automation clients the two are the same.)
  ASSERT_EQ(call(f.get(), "LoadString", {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_BSTR);
  // SysStringByteLen gives 0 for a null string as well as for an empty one, so either form passes.
  EXPECT_EQ(SysStringByteLen(r.bstrVal), 0u);
  VariantClear(&r);
  ASSERT_EQ(call(f.get(), "Detach", {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I8);
  EXPECT_EQ(r.llVal, reinterpret_cast<LONG_PTR>(s.get()));
  ASSERT_EQ(call(f.get(), "Detach", {}, nullptr), S_OK);  // no result wanted
}

TEST(FilerDispatch, BadCallsAreRefused) {
  Ref<IStream> s(stream_with({}));
  Ref<IQvFiler> f(make_filer(s.get()));
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(call(f.get(), "SaveDouble", {}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(f.get(), "SaveDouble", {v_r8(1), v_r8(2)}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(f.get(), "SaveBuffer", {v_i8(0)}, &r), DISP_E_BADPARAMCOUNT);
  // LoadDouble's only declared parameter is its return value, so through dispatch it takes none
  // and one argument is too many.
  EXPECT_EQ(call(f.get(), "LoadDouble", {v_r8(1)}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(f.get(), "SaveDouble", {v_str("abc")}, &r), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(call(f.get(), "SaveBuffer", {v_i8(0), v_str("many")}, &r), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(call(f.get(), "SaveString", {v_i4(1)}, &r), S_OK);  // a number reads as its text
  // The refused calls before it left no bytes behind. What is here is a length of 4 and then "1"
  // (0x31) with its terminator.
  EXPECT_EQ(to_hex(contents(s.get())), "04 00 00 00 31 00 00 00");  // only the last call wrote

  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  // Invoked directly because call() needs a name and no name leads to id 99.
  EXPECT_EQ(f->Invoke(99, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &r, nullptr,
                      nullptr),
            DISP_E_MEMBERNOTFOUND);
  // Id 5 is LoadDouble, a valid member called with the right count, so the interface id is the
  // only thing left to refuse.
  EXPECT_EQ(f->Invoke(5, IID_IQvFiler, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &r, nullptr,
                      nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

}  // namespace
}  // namespace filer_test
