// The six throw helpers: a location text from the caller's file and line, then the throw.
#include <tessel/errors.h>

namespace {

// Builds a location text from the caller's file and line and throws an exception that carries it.
// Five helpers go through raise, which also passes a message; the SEH helper throws directly
// because its class takes exception pointers instead. None of them returns to its caller.
CStringW location(const wchar_t* format, const wchar_t* file, int line) {
  CStringW text;
  text.Format(format, file, line);
  return text;
}

// Every template ends with a line feed and one blank.
constexpr const wchar_t* kCommand = L"A Command Exception occurs at %s(%d) \n ";
constexpr const wchar_t* kDataBase = L"A DataBase Exception occurs at %s(%d) \n ";
constexpr const wchar_t* kFramework = L"A Framework Exception occurs at %s(%d) \n ";
constexpr const wchar_t* kSeh = L"A SEH Exception occurs at %s(%d) \n ";
constexpr const wchar_t* kTransaction = L"A Transaction Exception occurs at %s(%d) \n ";

template <typename Exception>
[[noreturn]] void raise(unsigned long code, wchar_t* message, const wchar_t* format,
                        wchar_t* file, int line) {
  CStringW where = location(format, file, line);
  const wchar_t* text = message;
  // The buffer of `where` goes away as the throw unwinds; the constructor has copied the text by
  // then. The cast only fits the parameter type, since the constructor just reads.
  throw Exception(code, text, const_cast<wchar_t*>(where.GetString()));
}

}  // namespace

void _qv_throw_commandexception_ex(unsigned long code, wchar_t* message, wchar_t* file, int line) {
  raise<CQvCommandException>(code, message, kCommand, file, line);
}

// The crx helper shares the SEH helper's template.
void _qv_throw_crxexception_ex(unsigned long code, wchar_t* message, wchar_t* file, int line) {
  raise<CQvCrxException>(code, message, kSeh, file, line);
}

void _qv_throw_databaseexception_ex(unsigned long code, wchar_t* message, wchar_t* file,
                                    int line) {
  raise<CQvDataBaseException>(code, message, kDataBase, file, line);
}

void _qv_throw_frameworkexception_ex(unsigned long code, wchar_t* message, wchar_t* file,
                                     int line) {
  // Framework errors travel as CQvDataBaseException, so a handler for that type receives both
  // kinds and the location text tells them apart.
  raise<CQvDataBaseException>(code, message, kFramework, file, line);
}

void _qv_throw_seexception_ex(unsigned long code, EXCEPTION_POINTERS* pointers, wchar_t* file,
                              int line) {
  CStringW where = location(kSeh, file, line);
  throw CQvSEHException(code, pointers, const_cast<wchar_t*>(where.GetString()));
}

void _qv_throw_transactionexception_ex(unsigned long code, wchar_t* message, wchar_t* file,
                                       int line) {
  raise<CQvTransactionException>(code, message, kTransaction, file, line);
}
