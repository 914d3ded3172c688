// The Win32 and COM types that Tessel's public signatures use: the system's own headers on
// Windows, declarations with the same layouts elsewhere.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#else

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include <tessel/export.h>

// Lays the Win32 and COM vocabulary up in layers: fixed-width scalars, HRESULT codes and GUIDs,
// then plain records whose layouts are partly pinned by static_assert, then abstract interfaces
// whose vtable slots follow declaration order. A caller passes a CLSID and an IID to
// CoCreateInstance or CoGetClassObject, receives an interface pointer, and gives it up with
// Release. Calls by name go through IDispatch, with arguments in VARIANTs inside DISPPARAMS and
// error details in EXCEPINFO. The critical-section functions work on storage the caller owns, so
// InitializeCriticalSection must come before the other calls and DeleteCriticalSection after them.
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
// Fixed at 32 bits because `long` is 64 bits on 64-bit Linux and macOS; using it here would widen
// every record that holds a LONG.
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::int32_t BOOL;
typedef std::int32_t HRESULT;
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;
typedef std::uint64_t DWORD64;
typedef std::uintptr_t ULONG_PTR;
typedef void* PVOID;
typedef void* HANDLE;
typedef char16_t WCHAR;
// char16_t rather than wchar_t, which has 32 bits on Linux: OLE text is UTF-16, two bytes a unit.
typedef char16_t OLECHAR;
// The same pointer type as LPOLESTR, so the compiler cannot tell them apart. A plain OLECHAR array
// passed as a BSTR compiles, but has no length prefix before its text.
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#define STDMETHODCALLTYPE
// Used as STDMETHOD(Name)(parameters): the macro supplies the return type and `virtual`, and the
// parameter list and `= 0` follow at the point of use.
#define STDMETHOD(name) virtual HRESULT STDMETHODCALLTYPE name
#define STDMETHOD_(type, name) virtual type STDMETHODCALLTYPE name

// The sign bit decides, so S_FALSE (1) counts as success. The cast matters for unsigned arguments:
// 0x80004005u >= 0 is true as it stands, but as an HRESULT the value is negative.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The literal is unsigned because it does not fit a positive 32-bit int; the cast keeps its bits,
// and 0x80004001 becomes -2147467263.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// Codes of the form 0x8007xxxx wrap a Win32 error number in the low word: 5 here, then 6, 14
// (0x0E) and 87 (0x57).
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// 4 + 2 + 2 + 8 = 16 bytes without padding. The first three fields are integers in the machine's
// byte order, while Data4 is a plain byte sequence. It must stay an aggregate, since the IID
// constants below are brace-initialised at compile time.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
// Aliases of one type, not types of their own: a CLSID passed where an IID belongs compiles
// without a warning.
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// On a little-endian machine LowPart overlays the low half: QuadPart = 0x100000002 gives LowPart 2
// and HighPart 1. HighPart is signed here so that the whole can be a negative offset; in
// ULARGE_INTEGER it is not. The halves are reached through `u` only.
union LARGE_INTEGER {
  struct { DWORD LowPart; LONG HighPart; } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct { DWORD LowPart; DWORD HighPart; } u;
  ULONGLONG QuadPart;
};
// Two DWORDs rather than one 64-bit integer, so its alignment is 4. Combine the halves as (high <<
// 32) | low with high widened first; a pointer cast to a 64-bit integer could be misaligned.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// Structured-exception records, x64 layout.
constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;
struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  // Links to a further record when exceptions are nested, so the records form a chain.
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  // Only the first NumberParameters entries carry values. Four padding bytes precede the array,
  // because its elements need 8-byte alignment.
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
typedef EXCEPTION_RECORD* PEXCEPTION_RECORD;
// 4 + 4 + 8 + 8 + 4, 4 of padding, then 15 * 8 = 120 make 152. The sum needs 8-byte pointers, so a
// 32-bit build stops here.
static_assert(sizeof(EXCEPTION_RECORD) == 152);
static_assert(offsetof(EXCEPTION_RECORD, ExceptionAddress) == 16);
static_assert(offsetof(EXCEPTION_RECORD, NumberParameters) == 24);
static_assert(offsetof(EXCEPTION_RECORD, ExceptionInformation) == 32);

// x64 processor state, the layout minidumps store (1232 bytes).
struct alignas(16) M128A {
  ULONGLONG Low;
  LONGLONG High;
};
// The FXSAVE image: the same 512 bytes as Linux's ucontext fpregs and user_fpregs_struct.
struct alignas(16) XMM_SAVE_AREA32 {
  WORD ControlWord;
  WORD StatusWord;
  // The abridged FXSAVE tag: one bit per x87 register, not the two bits of the full tag word.
  BYTE TagWord;
  BYTE Reserved1;
  WORD ErrorOpcode;
  DWORD ErrorOffset;
  WORD ErrorSelector;
  WORD Reserved2;
  DWORD DataOffset;
  WORD DataSelector;
  WORD Reserved3;
  DWORD MxCsr;
  DWORD MxCsr_Mask;
  // Each x87 register takes a 16-byte slot although its value has 10 bytes: 32 + 8 * 16 = 160,
  // where the XMM registers begin.
  M128A FloatRegisters[8];
  M128A XmmRegisters[16];
  BYTE Reserved4[96];
};
constexpr DWORD CONTEXT_AMD64 = 0x00100000;
// Each group constant includes the CONTEXT_AMD64 bit, so `flags & CONTEXT_INTEGER` is nonzero even
// for a context with control registers only. Compare the masked value with the whole constant
// instead.
constexpr DWORD CONTEXT_CONTROL = CONTEXT_AMD64 | 0x1;
constexpr DWORD CONTEXT_INTEGER = CONTEXT_AMD64 | 0x2;
constexpr DWORD CONTEXT_SEGMENTS = CONTEXT_AMD64 | 0x4;
constexpr DWORD CONTEXT_FLOATING_POINT = CONTEXT_AMD64 | 0x8;
// Comes to 0x10000B: segment registers are not part of "full".
constexpr DWORD CONTEXT_FULL = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT;
struct alignas(16) CONTEXT {
  DWORD64 P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
  // Says which register groups of the record are filled in; the others should not be relied on.
  DWORD ContextFlags;
  DWORD MxCsr;
  WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
  DWORD EFlags;
  DWORD64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  // In the order of the processor's register numbers, so Rcx and Rdx come before Rbx, and Rsp sits
  // in the middle.
  DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
  DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
  DWORD64 Rip;
  // Holds an MxCsr of its own at byte 24, apart from the one near the top of CONTEXT; setting one
  // leaves the other unchanged.
  XMM_SAVE_AREA32 FltSave;
  M128A VectorRegister[26];
  DWORD64 VectorControl;
  DWORD64 DebugControl;
  DWORD64 LastBranchToRip;
  DWORD64 LastBranchFromRip;
  DWORD64 LastExceptionToRip;
  DWORD64 LastExceptionFromRip;
};
static_assert(sizeof(M128A) == 16);
static_assert(sizeof(XMM_SAVE_AREA32) == 512);
static_assert(offsetof(XMM_SAVE_AREA32, MxCsr) == 24);
static_assert(offsetof(XMM_SAVE_AREA32, FloatRegisters) == 32);
static_assert(offsetof(XMM_SAVE_AREA32, XmmRegisters) == 160);
// VectorRegister ends at 768 + 26 * 16 = 1184, and six 8-byte fields bring the total to 1232. That
// is a multiple of 16, so the alignment adds no tail padding.
static_assert(sizeof(CONTEXT) == 1232);
static_assert(offsetof(CONTEXT, P1Home) == 0);
static_assert(offsetof(CONTEXT, P6Home) == 40);
static_assert(offsetof(CONTEXT, ContextFlags) == 48);
static_assert(offsetof(CONTEXT, MxCsr) == 52);
static_assert(offsetof(CONTEXT, SegCs) == 56);
static_assert(offsetof(CONTEXT, SegDs) == 58);
static_assert(offsetof(CONTEXT, SegEs) == 60);
static_assert(offsetof(CONTEXT, SegFs) == 62);
static_assert(offsetof(CONTEXT, SegGs) == 64);
static_assert(offsetof(CONTEXT, SegSs) == 66);
static_assert(offsetof(CONTEXT, EFlags) == 68);
static_assert(offsetof(CONTEXT, Dr0) == 72);
static_assert(offsetof(CONTEXT, Dr3) == 96);
static_assert(offsetof(CONTEXT, Dr6) == 104);
static_assert(offsetof(CONTEXT, Dr7) == 112);
static_assert(offsetof(CONTEXT, Rax) == 120);
static_assert(offsetof(CONTEXT, Rcx) == 128);
static_assert(offsetof(CONTEXT, Rdx) == 136);
static_assert(offsetof(CONTEXT, Rbx) == 144);
static_assert(offsetof(CONTEXT, Rsp) == 152);
static_assert(offsetof(CONTEXT, Rbp) == 160);
static_assert(offsetof(CONTEXT, Rsi) == 168);
static_assert(offsetof(CONTEXT, Rdi) == 176);
static_assert(offsetof(CONTEXT, R8) == 184);
static_assert(offsetof(CONTEXT, R15) == 240);
static_assert(offsetof(CONTEXT, Rip) == 248);
static_assert(offsetof(CONTEXT, FltSave) == 256);
static_assert(offsetof(CONTEXT, VectorRegister) == 768);
static_assert(offsetof(CONTEXT, VectorControl) == 1184);
static_assert(offsetof(CONTEXT, DebugControl) == 1192);
static_assert(offsetof(CONTEXT, LastExceptionFromRip) == 1224);
typedef CONTEXT* PCONTEXT;
struct EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
};
typedef EXCEPTION_POINTERS* PEXCEPTION_POINTERS;

// Critical sections: a re-entrant lock in the same role and of the same size (40 bytes) as
// the Win32 one, with the same calls, so that code written against Win32 builds unchanged.
struct CRITICAL_SECTION {
  // Raw storage, so that declaring a section constructs nothing, as with the Win32 type. Copying
  // the bytes does not make a second usable lock.
  alignas(std::recursive_mutex) unsigned char opaque[sizeof(std::recursive_mutex)];
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
// The mutex was created inside a byte array by placement new, and std::launder turns the array's
// address into a valid pointer to it. Valid only between initialisation and deletion.
inline std::recursive_mutex* tessel_critical_section_mutex(LPCRITICAL_SECTION section) {
  return std::launder(reinterpret_cast<std::recursive_mutex*>(section->opaque));
}
// Constructs the mutex in place without allocating. A second call on a live section would start a
// new mutex over the old one, which may be locked.
inline void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  ::new (static_cast<void*>(section->opaque)) std::recursive_mutex;
}
// Ends the mutex's lifetime by an explicit destructor call and leaves the storage to its owner. No
// thread may hold the lock at this point.
inline void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  tessel_critical_section_mutex(section)->~recursive_mutex();
}
// Blocks while another thread holds the lock. The owning thread may enter again, and must then
// leave as many times as it entered.
inline void EnterCriticalSection(LPCRITICAL_SECTION section) {
  tessel_critical_section_mutex(section)->lock();
}
// Does not wait: 1 means the lock was taken and needs a matching LeaveCriticalSection, 0 means it
// was not and must not be left.
inline BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return tessel_critical_section_mutex(section)->try_lock() ? 1 : 0;
}
// Undoes one entry and must run on the thread that entered; the lock is free for others once the
// entries are all undone.
inline void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  tessel_critical_section_mutex(section)->unlock();
}

// COM interfaces, methods in the Windows order.
struct IUnknown {
  // These three take vtable slots 0 to 2, and derived interfaces append theirs. Inserting or
  // reordering a method moves the later slots and breaks callers compiled against the old order.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) = 0;
  STDMETHOD_(ULONG, AddRef)() = 0;
  STDMETHOD_(ULONG, Release)() = 0;
protected:
  // Protected, so that nobody can `delete` through an interface pointer; lifetime goes through
  // Release. It is not virtual because a virtual destructor would add vtable entries and shift the
  // methods of derived interfaces.
  ~IUnknown() = default;
};

struct ISequentialStream : IUnknown {
  // The HRESULT has no room for a byte count, so a short read shows only in *pcbRead.
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
protected:
  ~ISequentialStream() = default;
};

struct STATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  // Needs 8-byte alignment, which leaves four padding bytes after `type`.
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

enum STGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
// STATFLAG_NONAME asks Stat to leave out pwcsName, which spares the caller freeing that string.
enum STATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };

struct IStream : ISequentialStream {
  // `move` is signed: -10 with STREAM_SEEK_END on a 100-byte stream means position 90.
  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
  STDMETHOD(SetSize)(ULARGE_INTEGER newSize) = 0;
  // Bytes read and bytes written are reported separately because they can differ when the target
  // fails partway.
  STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                    ULARGE_INTEGER* written) = 0;
  STDMETHOD(Commit)(DWORD flags) = 0;
  STDMETHOD(Revert)() = 0;
  STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) = 0;
  STDMETHOD(Clone)(IStream** clone) = 0;
protected:
  ~IStream() = default;
};

// ---- COM runtime subset --------------------------------------------------------------------
// What the library's COM class and its callers need of ole32 and oleaut32, with the Windows
// layouts, values and method orders. The functions live in the library (posix/com_*.cpp).

typedef std::int16_t SHORT;
typedef std::uint16_t USHORT;
typedef std::int32_t INT;
typedef std::uint32_t UINT;
// Signed on every platform, unlike plain `char`, and a different type from the `char` behind
// LPCSTR.
typedef std::int8_t CHAR;
typedef float FLOAT;
typedef double DOUBLE;
typedef std::intptr_t LONG_PTR;
typedef std::int32_t SCODE;
typedef std::int16_t VARIANT_BOOL;
typedef std::uint16_t VARTYPE;
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef DWORD LCID;
typedef DWORD HREFTYPE;
typedef double DATE;
typedef void* HGLOBAL;
typedef const char* LPCSTR;

// An OLECHAR literal, as Windows spells it: OLESTR("Workbook").
#define OLESTR(str) u##str

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
// All 16 bits set, so ~VARIANT_TRUE is VARIANT_FALSE. It is not equal to TRUE, which is 1: test a
// VARIANT_BOOL against VARIANT_FALSE, not against TRUE.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FBu);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
// Also serves as a value: a VT_ERROR variant with this scode stands for an optional argument that
// was left out.
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_UNKNOWNLCID = static_cast<HRESULT>(0x8002000Cu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000Fu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801Du);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);
constexpr HRESULT STG_E_SEEKERROR = static_cast<HRESULT>(0x80030019u);

constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_NEUTRAL = 0x0000;

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr IID IID_NULL = GUID_NULL;
// The system interfaces share the tail C0 ... 46 and differ in Data1 alone; ISequentialStream,
// below, has an unrelated identifier.
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ITypeComp = {0x00020403, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Strings with a 4-byte byte length before the text and a zero unit after it.
extern "C" {
TESSEL_COM_API BSTR SysAllocString(const OLECHAR* text);
// `length` counts 16-bit units here but bytes in SysAllocStringByteLen, so three characters are 3
// here and 6 there. An explicit length also lets the text contain zero units.
TESSEL_COM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
TESSEL_COM_API BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
// Takes the address of the BSTR because the text may move. The result is a truth value, not an
// HRESULT: 0 is failure, which SUCCEEDED would take for success.
TESSEL_COM_API INT SysReAllocString(BSTR* target, const OLECHAR* text);
TESSEL_COM_API INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
TESSEL_COM_API void SysFreeString(BSTR text);
// Units, where SysStringByteLen gives bytes: a prefix of 6 reads as 3 here.
TESSEL_COM_API UINT SysStringLen(BSTR text);
TESSEL_COM_API UINT SysStringByteLen(BSTR text);
}

enum VARENUM : VARTYPE {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6,
  VT_DATE = 7, VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12,
  VT_UNKNOWN = 13, VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19,
  VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23, VT_VOID = 24, VT_HRESULT = 25,
  VT_PTR = 26, VT_SAFEARRAY = 27, VT_CARRAY = 28, VT_USERDEFINED = 29, VT_LPSTR = 30,
  VT_LPWSTR = 31, VT_INT_PTR = 37, VT_UINT_PTR = 38,
  // Modifier bits that combine with a kind: VT_BYREF | VT_I4 is 0x4003, and masking with
  // VT_TYPEMASK gives back 3.
  VT_VECTOR = 0x1000, VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_RESERVED = 0x8000,
  VT_TYPEMASK = 0x0FFF
};

struct IDispatch;

// 24 bytes on x64, as on Windows: the kind, three reserved words, then the value. The kinds
// beyond the ones listed are carried but not interpreted.
struct VARIANT {
  // Selects the union member that is valid. Overwriting it while the variant holds a string or an
  // interface loses what VariantClear needs to free it.
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    // The same pointer as the typed p...Val members, for code that handles VT_BYREF without regard
    // to the kind.
    PVOID byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
    // Two pointers wide, which gives the union its 16 bytes on x64; without it VARIANT would
    // shrink to 16 bytes and arrays of arguments would have the wrong stride.
    PVOID record_[2];
  };
};
typedef VARIANT VARIANTARG;
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*), "VARIANT has the Windows size");

extern "C" {
// Does not look at the old contents, so it suits fresh memory. VariantClear reads `vt` and
// therefore needs an initialised variant.
TESSEL_COM_API void VariantInit(VARIANTARG* value);
TESSEL_COM_API HRESULT VariantClear(VARIANTARG* value);
TESSEL_COM_API HRESULT VariantCopy(VARIANTARG* target, VARIANTARG* source);
// Numbers, booleans and strings convert into each other as oleaut32 converts them in the
// invariant locale; other kinds convert only to themselves.
TESSEL_COM_API HRESULT VariantChangeType(VARIANTARG* target, VARIANTARG* source,
                                         USHORT flags, VARTYPE vt);
}

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
// Used as the name of an argument: in a property put it marks the new value in rgdispidNamedArgs.
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// Bits that a caller may combine, such as DISPATCH_METHOD | DISPATCH_PROPERTYGET = 3 when its
// syntax cannot tell a call from a read. INVOKEKIND has the same values.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

struct DISPPARAMS {
  // Arguments in reverse order: for f(a, b), rgvarg[0] is b and rgvarg[1] is a. Named arguments
  // come first, rgdispidNamedArgs[i] naming rgvarg[i].
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// Filled when Invoke returns DISP_E_EXCEPTION. The three strings then belong to the caller, who
// frees them with SysFreeString.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When not null, the caller runs this before reading the strings, which may not have been filled
  // in yet.
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(EXCEPINFO* info);
  SCODE scode;
};

// Type information, in the layouts of oaidl.h.
enum TYPEKIND {
  TKIND_ENUM = 0, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS,
  TKIND_ALIAS, TKIND_UNION, TKIND_MAX
};
enum FUNCKIND {
  FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH
};
enum INVOKEKIND {
  INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8
};
enum CALLCONV {
  // CC_PASCAL is a second name for CC_MSCPASCAL (2), so counting resumes with CC_MACPASCAL at 3
  // and CC_STDCALL at 4.
  CC_FASTCALL = 0, CC_CDECL = 1, CC_MSCPASCAL, CC_PASCAL = CC_MSCPASCAL, CC_MACPASCAL,
  CC_STDCALL, CC_FPFASTCALL, CC_SYSCALL, CC_MPWCDECL, CC_MPWPASCAL, CC_MAX
};
enum VARKIND { VAR_PERINSTANCE = 0, VAR_STATIC, VAR_CONST, VAR_DISPATCH };

constexpr USHORT PARAMFLAG_NONE = 0x00;
constexpr USHORT PARAMFLAG_FIN = 0x01;
constexpr USHORT PARAMFLAG_FOUT = 0x02;
constexpr USHORT PARAMFLAG_FLCID = 0x04;
constexpr USHORT PARAMFLAG_FRETVAL = 0x08;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;
constexpr USHORT PARAMFLAG_FHASCUSTDATA = 0x40;

constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

struct ARRAYDESC;
// Describes a type recursively: a pointer to a 32-bit integer is VT_PTR with lptdesc leading to a
// TYPEDESC whose vt is VT_I4. hreftype goes with VT_USERDEFINED and lpadesc with VT_CARRAY; simple
// kinds use no union member.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;
    ARRAYDESC* lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};
struct IDLDESC {
  ULONG_PTR dwReserved;
  USHORT wIDLFlags;
};
struct PARAMDESCEX {
  ULONG cBytes;
  VARIANTARG varDefaultValue;
};
struct PARAMDESC {
  // Meaningful only when wParamFlags has PARAMFLAG_FHASDEFAULT; it then leads to the default
  // value.
  PARAMDESCEX* pparamdescex;
  USHORT wParamFlags;
};
struct ELEMDESC {
  TYPEDESC tdesc;
  // Both members are a pointer-sized field followed by a USHORT, so wIDLFlags and wParamFlags
  // occupy the same bytes.
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};
struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  // A byte offset into the vtable, not a slot number: the first method after IDispatch's seven is
  // at 7 * 8 = 56 on x64.
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};
// Declared without a body, so pointers to it can be passed through GetVarDesc and ReleaseVarDesc
// but not dereferenced with this header alone.
struct VARDESC;
struct ITypeComp;
struct ITypeLib;

struct ITypeInfo : IUnknown {
  // The descriptor stays the type information's property and goes back through ReleaseTypeAttr on
  // the same object; function and variable descriptors have their own release calls.
  STDMETHOD(GetTypeAttr)(TYPEATTR** attr) = 0;
  STDMETHOD(GetTypeComp)(ITypeComp** comp) = 0;
  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** desc) = 0;
  STDMETHOD(GetVarDesc)(UINT index, VARDESC** desc) = 0;
  STDMETHOD(GetNames)(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) = 0;
  // Yields a handle, not an interface; GetRefTypeInfo turns it into the ITypeInfo.
  STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* ref) = 0;
  STDMETHOD(GetImplTypeFlags)(UINT index, INT* flags) = 0;
  STDMETHOD(GetIDsOfNames)(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  STDMETHOD(Invoke)(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
  STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext,
                              BSTR* helpFile) = 0;
  STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND kind, BSTR* dll, BSTR* name,
                         WORD* ordinal) = 0;
  STDMETHOD(GetRefTypeInfo)(HREFTYPE ref, ITypeInfo** info) = 0;
  STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND kind, PVOID* address) = 0;
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, PVOID* object) = 0;
  STDMETHOD(GetMops)(MEMBERID memid, BSTR* mops) = 0;
  STDMETHOD(GetContainingTypeLib)(ITypeLib** lib, UINT* index) = 0;
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* attr) = 0;
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* desc) = 0;
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC* desc) = 0;
protected:
  ~ITypeInfo() = default;
};

struct IDispatch : IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* count) = 0;
  STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) = 0;
  // The first step of a late-bound call: names[0] is the member and further names are its
  // parameters. The resulting ids[0] goes to Invoke.
  STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                           DISPID* ids) = 0;
  // On a bad argument *argError is its index in rgvarg, and so counts from the last argument.
  STDMETHOD(Invoke)(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
protected:
  ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
  // `outer` is null unless the new object is to be aggregated; a class that cannot be answers
  // CLASS_E_NOAGGREGATION.
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) = 0;
  STDMETHOD(LockServer)(BOOL lock) = 0;
protected:
  ~IClassFactory() = default;
};

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
// Comes to 0x17, with bit 0x8 left out.
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Zero, so it cannot be tested with `&`; REGCLS_SUSPENDED is a separate bit added to one of the
// modes.
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;
constexpr DWORD REGCLS_MULTI_SEPARATE = 2;
constexpr DWORD REGCLS_SUSPENDED = 4;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

extern "C" {
// One process, one apartment: initialising COM is counted but changes nothing.
TESSEL_COM_API HRESULT CoInitialize(PVOID reserved);
TESSEL_COM_API HRESULT CoInitializeEx(PVOID reserved, DWORD flags);
TESSEL_COM_API void CoUninitialize();
// Class objects: those registered with CoRegisterClassObject first, then the library's own.
TESSEL_COM_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context,
                                             DWORD flags, DWORD* cookie);
// Takes the cookie that CoRegisterClassObject stored, not the CLSID.
TESSEL_COM_API HRESULT CoRevokeClassObject(DWORD cookie);
TESSEL_COM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, PVOID serverInfo,
                                        REFIID iid, PVOID* object);
// `object` is untyped, so `iid` must name the interface of the pointer variable that receives it.
// A mismatch compiles and then calls through the wrong vtable.
TESSEL_COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context,
                                        REFIID iid, PVOID* object);
// A growable stream in memory. Only a new block (a null `memory`) is supported here; the
// stream frees it when its last clone is released, whatever `deleteOnRelease` says.
TESSEL_COM_API HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease,
                                             IStream** stream);
}

#endif
