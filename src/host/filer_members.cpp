// IQvFiler's members for the type information (see filer_members.h): one row per method, in
// the order of the interface, each with the call that runs it on an IQvFiler.
#include "host/filer_members.h"

#include <tessel/filer.h>

namespace tessel::host {
namespace {

using platform::DispatchMember;
using platform::DispatchParam;

// Describes IQvFiler as constant tables and makes its methods callable through them. Each row of
// kMembers joins an identifier, a name, a parameter table and a lambda; a caller picks a row,
// fills a VARIANT array to suit the parameter table, and passes it to the lambda with the object.
// The lambda reads the VARIANT fields without looking at their type tags, so a parameter's type
// and the field its lambda reads have to change together. filer_dispatch_interface hands out the
// finished description.
constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kOut = PARAMFLAG_FOUT;
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
// Combined with a base type, this marks a pointer to that type: VT_R8 is 5 and VT_BYREF is 0x4000,
// so VT_R8 | kRef is 0x4005 and the value sits in pdblVal, not dblVal.
constexpr VARTYPE kRef = VT_BYREF;

// The cast from void* adjusts nothing, so the instance must have been an IQvFiler* when it was
// turned into void*; a pointer to another base of the same object would call through the wrong
// table.
IQvFiler* filer(void* instance) { return static_cast<IQvFiler*>(instance); }

const DispatchParam kSaveDouble[] = {{OLESTR("i_dVal"), VT_R8, kIn}};
const DispatchParam kSaveLong[] = {{OLESTR("i_lVal"), VT_I4, kIn}};
const DispatchParam kSaveInt[] = {{OLESTR("i_iVal"), VT_INT, kIn}};
const DispatchParam kSaveBuffer[] = {{OLESTR("i_pBuffer"), VT_I8, kIn},
                                     {OLESTR("i_ulNum"), VT_UI4, kIn}};
const DispatchParam kLoadDouble[] = {{OLESTR("o_pdVal"), VT_R8 | kRef, kRetval}};
const DispatchParam kLoadLong[] = {{OLESTR("o_plVal"), VT_I4 | kRef, kRetval}};
const DispatchParam kLoadInt[] = {{OLESTR("o_piVal"), VT_INT | kRef, kRetval}};
// The buffer is plain kOut rather than kRetval because a return value has to be the last
// parameter, and here the length follows it.
const DispatchParam kLoadBuffer[] = {{OLESTR("o_pBuffer"), VT_I8 | kRef, kOut},
                                     {OLESTR("i_ulNum"), VT_UI4, kIn}};
const DispatchParam kAttach[] = {{OLESTR("i_pUnkown"), VT_I8, kIn}};
const DispatchParam kDetach[] = {{OLESTR("o_ppUnkown"), VT_I8 | kRef, kRetval}};
const DispatchParam kSaveString[] = {{OLESTR("i_bsString"), VT_BSTR, kIn}};
const DispatchParam kLoadString[] = {{OLESTR("o_pbsString"), VT_BSTR | kRef, kRetval}};
const DispatchParam kSaveSizeT[] = {{OLESTR("i_sztVal"), VT_UI8, kIn}};
const DispatchParam kLoadSizeT[] = {{OLESTR("o_psztVal"), VT_UI8 | kRef, kRetval}};

// Takes the array by reference, so the count comes from the table itself: 2 for kSaveBuffer, 1 for
// kSaveDouble. A bare pointer would not compile.
template <std::size_t N>
constexpr unsigned count(const DispatchParam (&)[N]) { return static_cast<unsigned>(N); }

// The arguments arrive in declared order, a[0] being the first parameter. DISPPARAMS holds them
// last to first, so a caller that starts from it has to reverse them before using a row.
const DispatchMember kMembers[] = {
    {1, OLESTR("SaveDouble"), OLESTR("method SaveDouble"), kSaveDouble, count(kSaveDouble),
     [](void* p, VARIANT* a) { return filer(p)->SaveDouble(a[0].dblVal); }},
    {2, OLESTR("SaveLong"), OLESTR("method SaveLong"), kSaveLong, count(kSaveLong),
     [](void* p, VARIANT* a) { return filer(p)->SaveLong(a[0].lVal); }},
    {3, OLESTR("SaveInt"), OLESTR("method SaveInt"), kSaveInt, count(kSaveInt),
     [](void* p, VARIANT* a) { return filer(p)->SaveInt(a[0].intVal); }},
    {4, OLESTR("SaveBuffer"), OLESTR("method SaveBuffer"), kSaveBuffer, count(kSaveBuffer),
     [](void* p, VARIANT* a) {
       return filer(p)->SaveBuffer(static_cast<LONG_PTR>(a[0].llVal), a[1].ulVal);
     }},
    {5, OLESTR("LoadDouble"), OLESTR("method LoadDouble"), kLoadDouble, count(kLoadDouble),
     [](void* p, VARIANT* a) { return filer(p)->LoadDouble(a[0].pdblVal); }},
    {6, OLESTR("LoadLong"), OLESTR("method LoadLong"), kLoadLong, count(kLoadLong),
     [](void* p, VARIANT* a) { return filer(p)->LoadLong(a[0].plVal); }},
    {7, OLESTR("LoadInt"), OLESTR("method LoadInt"), kLoadInt, count(kLoadInt),
     [](void* p, VARIANT* a) { return filer(p)->LoadInt(a[0].pintVal); }},
    {8, OLESTR("LoadBuffer"), OLESTR("method LoadBuffer"), kLoadBuffer, count(kLoadBuffer),
     [](void* p, VARIANT* a) {
       // The VARIANT field points to a 64-bit integer while the method wants a pointer to a
       // pointer-sized one. The cast changes only the type, so it relies on both having the same
       // width.
       return filer(p)->LoadBuffer(reinterpret_cast<LONG_PTR*>(a[0].pllVal), a[1].ulVal);
     }},
    {9, OLESTR("Attach"), OLESTR("method Attach"), kAttach, count(kAttach),
     [](void* p, VARIANT* a) { return filer(p)->Attach(static_cast<LONG_PTR>(a[0].llVal)); }},
    {10, OLESTR("Detach"), OLESTR("method Detach"), kDetach, count(kDetach),
     [](void* p, VARIANT* a) { return filer(p)->Detach(reinterpret_cast<LONG_PTR*>(a[0].pllVal)); }},
    {11, OLESTR("SaveString"), OLESTR("method SaveString"), kSaveString, count(kSaveString),
     [](void* p, VARIANT* a) { return filer(p)->SaveString(a[0].bstrVal); }},
    {12, OLESTR("LoadString"), OLESTR("method LoadString"), kLoadString, count(kLoadString),
     [](void* p, VARIANT* a) { return filer(p)->LoadString(a[0].pbstrVal); }},
    {13, OLESTR("SaveSIZE_T"), OLESTR("method SaveSize_t"), kSaveSizeT, count(kSaveSizeT),
     [](void* p, VARIANT* a) { return filer(p)->SaveSIZE_T(static_cast<ULONG_PTR>(a[0].ullVal)); }},
    {14, OLESTR("LoadSIZE_T"), OLESTR("method LoadSize_t"), kLoadSizeT, count(kLoadSizeT),
     [](void* p, VARIANT* a) {
       return filer(p)->LoadSIZE_T(reinterpret_cast<ULONG_PTR*>(a[0].pullVal));
     }},
};

const platform::DispatchInterface kInterface = {
    IID_IQvFiler,
    OLESTR("IQvFiler"),
    OLESTR("IQvFiler Interface"),
    TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
    7,
    kMembers,
    static_cast<unsigned>(sizeof kMembers / sizeof kMembers[0]),
};

}  // namespace

const platform::DispatchInterface& filer_dispatch_interface() { return kInterface; }

}  // namespace tessel::host
