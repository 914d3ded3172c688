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

typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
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
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#define STDMETHODCALLTYPE
#define STDMETHOD(name) virtual HRESULT STDMETHODCALLTYPE name
#define STDMETHOD_(type, name) virtual type STDMETHODCALLTYPE name

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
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

union LARGE_INTEGER {
  struct { DWORD LowPart; LONG HighPart; } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct { DWORD LowPart; DWORD HighPart; } u;
  ULONGLONG QuadPart;
};
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// Structured-exception records, x64 layout.
constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;
struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
typedef EXCEPTION_RECORD* PEXCEPTION_RECORD;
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
  M128A FloatRegisters[8];
  M128A XmmRegisters[16];
  BYTE Reserved4[96];
};
constexpr DWORD CONTEXT_AMD64 = 0x00100000;
constexpr DWORD CONTEXT_CONTROL = CONTEXT_AMD64 | 0x1;
constexpr DWORD CONTEXT_INTEGER = CONTEXT_AMD64 | 0x2;
constexpr DWORD CONTEXT_SEGMENTS = CONTEXT_AMD64 | 0x4;
constexpr DWORD CONTEXT_FLOATING_POINT = CONTEXT_AMD64 | 0x8;
constexpr DWORD CONTEXT_FULL = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT;
struct alignas(16) CONTEXT {
  DWORD64 P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
  DWORD ContextFlags;
  DWORD MxCsr;
  WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
  DWORD EFlags;
  DWORD64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
  DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
  DWORD64 Rip;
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
  alignas(std::recursive_mutex) unsigned char opaque[sizeof(std::recursive_mutex)];
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
inline std::recursive_mutex* tessel_critical_section_mutex(LPCRITICAL_SECTION section) {
  return std::launder(reinterpret_cast<std::recursive_mutex*>(section->opaque));
}
inline void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  ::new (static_cast<void*>(section->opaque)) std::recursive_mutex;
}
inline void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  tessel_critical_section_mutex(section)->~recursive_mutex();
}
inline void EnterCriticalSection(LPCRITICAL_SECTION section) {
  tessel_critical_section_mutex(section)->lock();
}
inline BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return tessel_critical_section_mutex(section)->try_lock() ? 1 : 0;
}
inline void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  tessel_critical_section_mutex(section)->unlock();
}

// COM interfaces, methods in the Windows order.
struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) = 0;
  STDMETHOD_(ULONG, AddRef)() = 0;
  STDMETHOD_(ULONG, Release)() = 0;
protected:
  ~IUnknown() = default;
};

struct ISequentialStream : IUnknown {
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
protected:
  ~ISequentialStream() = default;
};

struct STATSTG {
  LPOLESTR pwcsName;
  DWORD type;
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
enum STATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };

struct IStream : ISequentialStream {
  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
  STDMETHOD(SetSize)(ULARGE_INTEGER newSize) = 0;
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

#endif
