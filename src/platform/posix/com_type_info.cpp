// A minimal ITypeInfo over a member table: the dispatch view of a dual interface as oleaut32
// presents it (a method's [out, retval] parameter becomes its result), name lookup without
// regard to case, documentation, and Invoke with the argument coercions of ITypeInfo::Invoke.
#include "platform/type_info.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace tessel::platform {
namespace {

// Answers ITypeInfo queries from a DispatchInterface table and calls the table's members
// late-bound. load_type_info wraps a table in a reference-counted TableTypeInfo, which refers to
// the table without copying it, so the table must outlive the object. A typical caller turns a
// name into an id with GetIDsOfNames and passes the id to Invoke, which looks the member up with
// find, converts the arguments and makes the call. Descriptions are allocated with calloc and must
// go back through the matching Release method. visible_params decides for descriptions and calls
// alike whether the last parameter is a result.
OLECHAR fold(OLECHAR c) { return (c >= 'a' && c <= 'z') ? static_cast<OLECHAR>(c - 'a' + 'A') : c; }

bool same_name(const OLECHAR* a, const OLECHAR* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  // The loop stops at the end of the shorter name, so both must end here; otherwise "Add" would
  // match "AddRange".
  return *a == 0 && *b == 0;
}

bool is_retval(const DispatchParam& p) { return (p.flags & PARAMFLAG_FRETVAL) != 0; }

// Parameters a caller passes: all but a trailing [out, retval].
unsigned visible_params(const DispatchMember& m) {
  // Only the last parameter can become the result. With three parameters ending in a retval this
  // gives 2, which is also the retval's index in params.
  return (m.param_count > 0 && is_retval(m.params[m.param_count - 1])) ? m.param_count - 1
                                                                      : m.param_count;
}

// VT_BYREF | VT_I4 becomes VT_PTR with a pointee of VT_I4. The caller supplies the pointee and
// must keep it alive as long as the returned description; a plain type leaves it untouched.
TYPEDESC type_of(VARTYPE vt, TYPEDESC* pointee) {
  TYPEDESC t{};
  if ((vt & VT_BYREF) != 0) {
    pointee->vt = vt & ~VT_BYREF;
    t.lptdesc = pointee;
    t.vt = VT_PTR;
  } else {
    t.vt = vt;
  }
  return t;
}

// A FUNCDESC in one block: the description, its parameters and the pointed-to types.
struct FuncBlock {
  // Must stay the first member: callers get its address, and ReleaseFuncDesc frees that address as
  // the whole block.
  FUNCDESC desc;
  ELEMDESC params[8];
  TYPEDESC pointees[9];
};

class TableTypeInfo final : public ITypeInfo {
public:
  explicit TableTypeInfo(const DispatchInterface& table) : table_(table) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
      *out = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  STDMETHOD(GetTypeAttr)(TYPEATTR** out) override {
    if (out == nullptr) return E_INVALIDARG;
    auto* a = static_cast<TYPEATTR*>(std::calloc(1, sizeof(TYPEATTR)));
    if (a == nullptr) return E_OUTOFMEMORY;
    a->guid = table_.iid;
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    a->cbSizeInstance = sizeof(void*);
    a->typekind = TKIND_DISPATCH;
    a->cFuncs = static_cast<WORD>(table_.member_count);
    a->cImplTypes = 1;
    a->cbSizeVft = static_cast<WORD>((table_.virtual_slots + table_.member_count) * sizeof(void*));
    a->cbAlignment = alignof(void*);
    a->wTypeFlags = table_.type_flags;
    a->wMajorVerNum = 1;
    *out = a;
    return S_OK;
  }
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* attr) override { std::free(attr); }

  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (index >= table_.member_count) return TYPE_E_ELEMENTNOTFOUND;
    const DispatchMember& m = table_.members[index];
    const unsigned shown = visible_params(m);
    // FuncBlock has room for eight parameters, so a longer list is refused before anything is
    // allocated.
    if (shown > 8) return E_UNEXPECTED;
    auto* b = static_cast<FuncBlock*>(std::calloc(1, sizeof(FuncBlock)));
    if (b == nullptr) return E_OUTOFMEMORY;
    FUNCDESC& d = b->desc;
    d.memid = m.id;
    d.lprgelemdescParam = shown > 0 ? b->params : nullptr;
    d.funckind = FUNC_DISPATCH;
    d.invkind = INVOKE_FUNC;
    d.callconv = CC_STDCALL;
    d.cParams = static_cast<SHORT>(shown);
    // With 7 virtual_slots and 8-byte pointers, index 2 gives (7 + 2) * 8 = 72.
    d.oVft = static_cast<SHORT>((table_.virtual_slots + index) * sizeof(void*));
    for (unsigned i = 0; i < shown; ++i) {
      b->params[i].tdesc = type_of(m.params[i].vt, &b->pointees[i]);
      b->params[i].paramdesc.wParamFlags = m.params[i].flags;
    }
    // The counts differ only when the last parameter is a retval, so params[shown] is that
    // parameter. Its type is given without the reference: VT_BYREF | VT_BSTR becomes a VT_BSTR
    // result.
    if (shown < m.param_count)
      d.elemdescFunc.tdesc = type_of(m.params[shown].vt & ~VT_BYREF, &b->pointees[8]);
    else
      d.elemdescFunc.tdesc.vt = VT_VOID;
    *out = &b->desc;
    return S_OK;
  }
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* desc) override { std::free(desc); }

  STDMETHOD(GetNames)(MEMBERID id, BSTR* names, UINT max, UINT* count) override {
    if (names == nullptr || count == nullptr) return E_INVALIDARG;
    *count = 0;
    const DispatchMember* m = find(id);
    if (m == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    // The member's own name comes first, then its visible parameters; a smaller max cuts the list
    // short without an error.
    const unsigned total = 1 + visible_params(*m);
    for (unsigned i = 0; i < total && i < max; ++i) {
      names[i] = SysAllocString(i == 0 ? m->name : m->params[i - 1].name);
      if (names[i] == nullptr) {
        for (unsigned j = 0; j < i; ++j) SysFreeString(names[j]);
        return E_OUTOFMEMORY;
      }
      *count = i + 1;
    }
    return S_OK;
  }

  STDMETHOD(GetIDsOfNames)(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    const DispatchMember* m = nullptr;
    // The scan runs to the end, so if two members share a name the last one wins.
    for (unsigned i = 0; i < table_.member_count; ++i)
      if (same_name(table_.members[i].name, names[0])) m = &table_.members[i];
    if (m == nullptr) return DISP_E_UNKNOWNNAME;
    ids[0] = m->id;
    HRESULT hr = S_OK;
    // Later names are parameters of that member, and their ids are zero-based positions in
    // declared order. An unknown one sets the error but the loop goes on, so the others still get
    // their ids.
    for (UINT n = 1; n < count; ++n) {
      for (unsigned p = 0; p < m->param_count; ++p)
        if (same_name(m->params[p].name, names[n])) ids[n] = static_cast<MEMBERID>(p);
      if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  STDMETHOD(Invoke)(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* exception, UINT* arg_error) override;

  STDMETHOD(GetDocumentation)(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context,
                              BSTR* file) override {
    const OLECHAR* n = table_.name;
    const OLECHAR* h = table_.help;
    if (id != MEMBERID_NIL) {
      const DispatchMember* m = find(id);
      if (m == nullptr) return TYPE_E_ELEMENTNOTFOUND;
      n = m->name;
      h = m->help;
    }
    if (name != nullptr) *name = SysAllocString(n);
    if (doc != nullptr) *doc = SysAllocString(h);
    if (context != nullptr) *context = 0;
    if (file != nullptr) *file = nullptr;
    return S_OK;
  }

  STDMETHOD(GetTypeComp)(ITypeComp**) override { return E_NOTIMPL; }
  STDMETHOD(GetVarDesc)(UINT, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
  STDMETHOD(GetRefTypeOfImplType)(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  STDMETHOD(GetImplTypeFlags)(UINT, INT*) override { return E_NOTIMPL; }
  STDMETHOD(GetDllEntry)(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return TYPE_E_BADMODULEKIND; }
  STDMETHOD(GetRefTypeInfo)(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(AddressOfMember)(MEMBERID, INVOKEKIND, PVOID*) override { return E_NOTIMPL; }
  STDMETHOD(CreateInstance)(IUnknown*, REFIID, PVOID*) override { return E_NOTIMPL; }
  STDMETHOD(GetMops)(MEMBERID, BSTR* mops) override {
    if (mops != nullptr) *mops = nullptr;
    return S_OK;
  }
  STDMETHOD(GetContainingTypeLib)(ITypeLib**, UINT*) override { return E_NOTIMPL; }
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC*) override {}

private:
  static constexpr HRESULT TYPE_E_BADMODULEKIND = static_cast<HRESULT>(0x800288BDu);

  ~TableTypeInfo() = default;

  const DispatchMember* find(MEMBERID id) const {
    for (unsigned i = 0; i < table_.member_count; ++i)
      if (table_.members[i].id == id) return &table_.members[i];
    return nullptr;
  }

  const DispatchInterface& table_;
  // Starts at 1: the reference that load_type_info hands to its caller.
  std::atomic<ULONG> refs_{1};
};

// Arguments come last to first in DISPPARAMS. An [in] argument is converted to its
// parameter's type; a pointer parameter takes a reference of exactly its type, or a value
// that is converted into a temporary; the [out, retval] lands in the result.
HRESULT TableTypeInfo::Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  const DispatchMember* m = find(id);
  if (m == nullptr || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  if (instance == nullptr || params == nullptr) return E_INVALIDARG;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  const unsigned shown = visible_params(*m);
  // The counts must be equal, so in the loop below only a retval can have an index of cArgs or
  // more.
  if (params->cArgs != shown) return DISP_E_BADPARAMCOUNT;  // a retval is never an argument

  struct Slot {
    VARIANT arg;    // what the method receives
    VARIANT value;  // an [in] value or the temporary behind a pointer
  };
  // Sized once and never resized: an arg may point into the value beside it, and a reallocation
  // would leave that pointer dangling.
  std::vector<Slot> slots(m->param_count);
  for (Slot& s : slots) {
    VariantInit(&s.arg);
    VariantInit(&s.value);
  }
  // Only value is cleared, since arg either shares value's content or points at memory owned
  // elsewhere; clearing both would free a string twice.
  auto clear_all = [&] {
    for (Slot& s : slots) VariantClear(&s.value);
  };

  bool result_slot = false;
  for (unsigned i = 0; i < m->param_count; ++i) {
    const DispatchParam& p = m->params[i];
    Slot& s = slots[i];
    if (i >= params->cArgs) {  // the [out, retval] that the caller left to the result
      // Typed and zeroed before the call, so a method that stores nothing yields 0 or a null
      // pointer, and clear_all can release what it does store.
      s.value.vt = p.vt & ~VT_BYREF;
      s.value.ullVal = 0;
      s.arg.vt = p.vt;
      s.arg.byref = &s.value.ullVal;
      result_slot = true;
      continue;
    }
    // With 3 arguments, parameter 0 is at position 2 and parameter 2 at position 0. The same index
    // is reported through arg_error.
    const UINT position = params->cArgs - 1 - i;
    VARIANT& given = params->rgvarg[position];
    HRESULT hr = S_OK;
    if ((p.vt & VT_BYREF) != 0) {
      const VARTYPE base = p.vt & ~VT_BYREF;
      s.arg.vt = p.vt;
      if (given.vt == p.vt) {
        s.arg.byref = given.byref;
      } else if (given.vt == (VT_BYREF | VT_VARIANT) && given.pvarVal != nullptr &&
                 given.pvarVal->vt == base) {
        // Points at the content of the caller's VARIANT, whose type already matches, so the caller
        // sees what the method writes.
        s.arg.byref = &given.pvarVal->ullVal;
      } else if ((given.vt & VT_BYREF) == 0 && base != VT_BSTR) {
        // The method gets a temporary that clear_all drops, so the caller does not see what is
        // written to it. A by-value argument for a string pointer is refused in the last branch
        // instead.
        hr = VariantChangeType(&s.value, &given, 0, base);
        s.arg.byref = &s.value.ullVal;
      } else {
        hr = DISP_E_TYPEMISMATCH;
      }
    } else {
      hr = VariantChangeType(&s.value, &given, 0, p.vt);
      // A bitwise copy: value stays the owner of a string or interface and is cleared after the
      // call.
      s.arg = s.value;
    }
    if (FAILED(hr)) {
      if (arg_error != nullptr) *arg_error = position;
      clear_all();
      // Overflow keeps its own code; other conversion failures, even a lack of memory, are
      // reported as a type mismatch.
      return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    }
  }

  std::vector<VARIANT> args(m->param_count);
  for (unsigned i = 0; i < m->param_count; ++i) args[i] = slots[i].arg;
  const HRESULT called = m->call(instance, args.data());

  // This resets only the type and releases nothing, so the caller must not leave an owned value in
  // result.
  if (result != nullptr) VariantInit(result);
  if (result_slot) {
    Slot& r = slots.back();
    if (SUCCEEDED(called) && result != nullptr) {
      *result = r.value;  // the result owns what the method stored (a string)
      // Ownership has moved to result; without this reset clear_all would free the string the
      // caller now holds.
      VariantInit(&r.value);
      // As oleaut32 hands them back: an int result as a long, an unsigned int as a ulong.
      if (result->vt == VT_INT) result->vt = VT_I4;
      if (result->vt == VT_UINT) result->vt = VT_UI4;
    }
  }
  clear_all();
  if (FAILED(called)) {
    if (exception != nullptr) {
      *exception = EXCEPINFO{};
      exception->scode = called;
    }
    // The method's own failure code reaches the caller only through scode, and only if an
    // EXCEPINFO was passed.
    return DISP_E_EXCEPTION;
  }
  return S_OK;
}

}  // namespace

HRESULT load_type_info(const DispatchInterface& table, ITypeInfo** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) TableTypeInfo(table);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tessel::platform
