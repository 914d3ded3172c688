// Type information of the library's dispatch interfaces. On Windows it is read from the
// type library in the module's TYPELIB resource 1 and the system's ITypeInfo::Invoke calls the
// methods; on POSIX a table of the same members backs a minimal ITypeInfo of our own.
#pragma once

#include <tessel/win32.h>

namespace tessel::platform {

// A parameter: its type-library type (VT_BYREF added for a pointer) and its direction flags.
struct DispatchParam {
  const OLECHAR* name;
  VARTYPE vt;
  USHORT flags;  // PARAMFLAG_FIN, PARAMFLAG_FOUT, PARAMFLAG_FRETVAL
};

// Calls one method on `instance` (the interface pointer) with its arguments already of the
// parameter types, in declaration order; a pointer parameter's VARIANT holds the pointer.
using DispatchCall = HRESULT (*)(void* instance, VARIANT* args);

struct DispatchMember {
  DISPID id;
  const OLECHAR* name;
  const OLECHAR* help;
  const DispatchParam* params;
  unsigned param_count;
  DispatchCall call;
};

struct DispatchInterface {
  IID iid;
  const OLECHAR* name;
  const OLECHAR* help;
  WORD type_flags;   // TYPEFLAG_*
  WORD virtual_slots;  // methods before the first member: 7 for IDispatch
  const DispatchMember* members;
  unsigned member_count;
};

// The type information of `table.iid`, with one reference for the caller.
HRESULT load_type_info(const DispatchInterface& table, ITypeInfo** out);

}  // namespace tessel::platform
