// The exception family the host raises through the throw helpers and catches by kind, and the
// helpers themselves.
#pragma once

#include <exception>
#include <memory>

#include <tessel/cstring.h>
#include <tessel/export.h>
#include <tessel/win32.h>

// An error code, a location text that names the kind of exception and where it was raised,
// and a message. GetErrorMessage puts the three together:
//   " <location>ExceptionCode is  <code as 16 hex digits>\n Detail description : <what> \n"
class TESSEL_API CQvException : public std::exception {
public:
  // `message` is kept as narrow text in the ANSI code page (none when null). `location` is
  // copied, except that null gives an empty text and a value below 0x10000 names an entry of
  // the library's string table (empty when there is no such entry).
  CQvException(unsigned long code, const wchar_t* const& message, wchar_t* location);
  CQvException(const CQvException& other);
  CQvException& operator=(const CQvException& other);
  virtual ~CQvException();

  // The message, or "Unknown exception" when there is none.
  const char* what() const noexcept override;
  virtual bool GetErrorMessage(CStringW& text, unsigned int* helpContext);

  // The code as 32 bits, whatever the width of unsigned long: the same value on every target.
  unsigned long _exception_code();

protected:
  // No message; the location is taken as it stands (no string-table lookup).
  CQvException(unsigned long code, const CStringW& location);

private:
  std::unique_ptr<char[]> m_what;  // null: no message
  DWORD m_ulErrorCode;
  CStringW m_strLocation;
};

class TESSEL_API CQvDataBaseException : public CQvException {
public:
  CQvDataBaseException(unsigned long code, const wchar_t* const& message, wchar_t* location);
  CQvDataBaseException(const CQvDataBaseException& other);
  CQvDataBaseException& operator=(const CQvDataBaseException& other);
  virtual ~CQvDataBaseException();
};

class TESSEL_API CQvTransactionException : public CQvException {
public:
  CQvTransactionException(unsigned long code, const wchar_t* const& message, wchar_t* location);
  CQvTransactionException(const CQvTransactionException& other);
  CQvTransactionException& operator=(const CQvTransactionException& other);
  virtual ~CQvTransactionException();
};

class TESSEL_API CQvCommandException : public CQvException {
public:
  CQvCommandException(unsigned long code, const wchar_t* const& message, wchar_t* location);
  CQvCommandException(const CQvCommandException& other);
  CQvCommandException& operator=(const CQvCommandException& other);
  virtual ~CQvCommandException();
};

class TESSEL_API CQvCrxException : public CQvException {
public:
  CQvCrxException(unsigned long code, const wchar_t* const& message, wchar_t* location);
  CQvCrxException(const CQvCrxException& other);
  CQvCrxException& operator=(const CQvCrxException& other);
  virtual ~CQvCrxException();
};

// A structured exception: no message, and the system's exception pointers, which it neither
// copies nor frees (they are valid only while the caller's handler runs).
class TESSEL_API CQvSEHException : public CQvException {
public:
  // `location` is copied as it stands; null, or a value below 0x10000 (which cannot be a
  // text), gives an empty location.
  CQvSEHException(unsigned long code, EXCEPTION_POINTERS* pointers, wchar_t* location);
  CQvSEHException(const CQvSEHException& other);
  CQvSEHException& operator=(const CQvSEHException& other);
  virtual ~CQvSEHException();

  EXCEPTION_POINTERS* GetExceptionInfo();

private:
  EXCEPTION_POINTERS* m_pExceptionPointers;
};

// The throw helpers: each formats its location text from `file` and `line` and throws its
// exception by value. None returns.
[[noreturn]] TESSEL_API void _qv_throw_commandexception_ex(unsigned long code, wchar_t* message,
                                                           wchar_t* file, int line);
[[noreturn]] TESSEL_API void _qv_throw_crxexception_ex(unsigned long code, wchar_t* message,
                                                       wchar_t* file, int line);
[[noreturn]] TESSEL_API void _qv_throw_databaseexception_ex(unsigned long code, wchar_t* message,
                                                            wchar_t* file, int line);
// There is no framework class: the framework helper throws a CQvDataBaseException.
[[noreturn]] TESSEL_API void _qv_throw_frameworkexception_ex(unsigned long code, wchar_t* message,
                                                             wchar_t* file, int line);
[[noreturn]] TESSEL_API void _qv_throw_seexception_ex(unsigned long code,
                                                      EXCEPTION_POINTERS* pointers, wchar_t* file,
                                                      int line);
[[noreturn]] TESSEL_API void _qv_throw_transactionexception_ex(unsigned long code,
                                                               wchar_t* message, wchar_t* file,
                                                               int line);
