// The exception family: what each exception keeps and how it describes itself.
#include <tessel/errors.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/module.h"
#include "platform/text.h"

namespace {

// Turns a code, an optional wide message and a location into an exception that owns its texts. The
// message is narrowed once, at construction, so what() can return a stored pointer without
// allocating; a null message stays null and what() then falls back to a fixed text.
// GetErrorMessage joins location, code and what() into one report. The derived classes forward to
// the base, and the SEH one also carries a pointer to the system's exception data.
std::unique_ptr<char[]> copy_text(const char* text, std::size_t length) {
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), text, length);
  copy[length] = '\0';
  return copy;
}

std::unique_ptr<char[]> narrow_message(const wchar_t* message) {
  if (message == nullptr) return nullptr;
  std::string narrow = tessel::platform::to_ansi(message);
  return copy_text(narrow.data(), narrow.size());
}

// A unique_ptr cannot be copied, so each exception gets a buffer of its own. Null stays null,
// which keeps the fallback of what() in the copy.
std::unique_ptr<char[]> copy_what(const std::unique_ptr<char[]>& what) {
  if (!what) return nullptr;
  return copy_text(what.get(), std::strlen(what.get()));
}

// Values below 0x10000 are never addresses of text on either target: Windows keeps the
// first 64 KiB unmapped, which is what lets such a value stand for a string-table entry.
bool is_resource_id(const wchar_t* location) {
  return reinterpret_cast<std::uintptr_t>(location) < 0x10000;
}

CStringW location_text(wchar_t* location) {
  CStringW text;
  // Null has to be tested first: as a number it is 0, so is_resource_id would accept it too.
  if (location == nullptr) return text;
  if (is_resource_id(location)) {
    // Through the platform rather than CStringW::LoadString: on Windows, <windows.h> (seen
    // here through <tessel/win32.h>) renames that member to LoadStringA.
    std::wstring entry;
    if (tessel::platform::load_string(
            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(location)), entry))
      text = entry.c_str();
    return text;
  }
  text = location;
  return text;
}

}  // namespace

// Where unsigned long has 64 bits, only the low 32 bits of the code are kept: 0x1C0000005 becomes
// 0xC0000005.
CQvException::CQvException(unsigned long code, const wchar_t* const& message, wchar_t* location)
    : m_what(narrow_message(message)),
      m_ulErrorCode(static_cast<DWORD>(code)),
      m_strLocation(location_text(location)) {}

// Leaves m_what null, so what() answers "Unknown exception". The SEH class is built on this
// constructor.
CQvException::CQvException(unsigned long code, const CStringW& location)
    : m_ulErrorCode(static_cast<DWORD>(code)), m_strLocation(location) {}

CQvException::CQvException(const CQvException& other)
    : std::exception(other),
      m_what(copy_what(other.m_what)),
      m_ulErrorCode(other.m_ulErrorCode),
      m_strLocation(other.m_strLocation) {}

CQvException& CQvException::operator=(const CQvException& other) {
  if (this != &other) {
    std::exception::operator=(other);
    // The new copy is complete before the old buffer is freed, so a failed allocation leaves the
    // old message in place.
    m_what = copy_what(other.m_what);
    m_ulErrorCode = other.m_ulErrorCode;
    m_strLocation = other.m_strLocation;
  }
  return *this;
}

CQvException::~CQvException() = default;

const char* CQvException::what() const noexcept {
  return m_what ? m_what.get() : "Unknown exception";
}

bool CQvException::GetErrorMessage(CStringW& text, unsigned int* /*helpContext*/) {
  CStringW detail(tessel::platform::from_ansi(what()));
  // The code goes out through %p, zero-extended from its 32 bits so that it never shows a sign.
  void* code = reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_ulErrorCode));
  // There is no separator after the first %s. A location from the throw helpers ends in a line
  // feed and a blank, which puts "ExceptionCode" on a second line; an empty location leaves it on
  // the first.
  text.Format(L" %sExceptionCode is  %p\n Detail description : %s \n", m_strLocation.GetString(),
              code, detail.GetString());
  return true;
}

unsigned long CQvException::_exception_code() { return m_ulErrorCode; }

// These bodies copy the base part only. A member added to one of the classes needs its own copying
// in both the copy constructor and operator=.
#define TESSEL_DEFINE_MESSAGE_EXCEPTION(Class)                                              \
  Class::Class(unsigned long code, const wchar_t* const& message, wchar_t* location)      \
      : CQvException(code, message, location) {}                                          \
  Class::Class(const Class& other) : CQvException(other) {}                               \
  Class& Class::operator=(const Class& other) {                                           \
    CQvException::operator=(other);                                                       \
    return *this;                                                                         \
  }                                                                                       \
  Class::~Class() = default;

TESSEL_DEFINE_MESSAGE_EXCEPTION(CQvDataBaseException)
TESSEL_DEFINE_MESSAGE_EXCEPTION(CQvTransactionException)
TESSEL_DEFINE_MESSAGE_EXCEPTION(CQvCommandException)
TESSEL_DEFINE_MESSAGE_EXCEPTION(CQvCrxException)

#undef TESSEL_DEFINE_MESSAGE_EXCEPTION

CQvSEHException::CQvSEHException(unsigned long code, EXCEPTION_POINTERS* pointers,
                                 wchar_t* location)
    : CQvException(code, location == nullptr || is_resource_id(location) ? CStringW()
                                                                          : CStringW(location)),
      m_pExceptionPointers(pointers) {}

// Copies share the pointer. The records behind it are neither copied nor freed here, so they must
// outlive any use of GetExceptionInfo.
CQvSEHException::CQvSEHException(const CQvSEHException& other)
    : CQvException(other), m_pExceptionPointers(other.m_pExceptionPointers) {}

CQvSEHException& CQvSEHException::operator=(const CQvSEHException& other) {
  CQvException::operator=(other);
  m_pExceptionPointers = other.m_pExceptionPointers;
  return *this;
}

CQvSEHException::~CQvSEHException() = default;

EXCEPTION_POINTERS* CQvSEHException::GetExceptionInfo() { return m_pExceptionPointers; }
