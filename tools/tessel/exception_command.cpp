// tessel exception: raises an exception through a throw helper and prints its description;
// and the demo step of the exception family.
#include <tessel/errors.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "options.h"
#include "demo.h"
#include "platform/text.h"

namespace tessel::cli {
namespace {

using Helper = void (*)(unsigned long, wchar_t*, wchar_t*, int);

// Raises an exception through one of the library's throw helpers, catches it and prints its
// description. run_exception finds the helper by name in a table and checks every argument before
// throwing, so bad input ends in usage_error and never reaches a helper. The structured-exception
// helper has a different signature, so its row holds null and the call is made separately.
// describe turns the caught exception into UTF-8 text for both the command and the demo step.
struct Kind {
  const char* name;
  Helper helper;  // null for the structured-exception helper
};

constexpr Kind kKinds[] = {
    {"command", _qv_throw_commandexception_ex},
    {"crx", _qv_throw_crxexception_ex},
    {"database", _qv_throw_databaseexception_ex},
    {"framework", _qv_throw_frameworkexception_ex},
    {"se", nullptr},
    {"transaction", _qv_throw_transactionexception_ex},
};

// Base 0 lets the prefix choose the base: "42", "0x2A" and "052" all give 42. Signs are refused
// first because strtoull would accept "-1" and wrap it to a huge value.
bool parse_unsigned32(const std::string& text, unsigned long& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  // strtoull sets errno on overflow but never clears it, so an old ERANGE would look like a
  // failure.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // The value is compared while still 64 bits wide, because unsigned long has only 32 on Windows
  // and 0x100000000 would be cut to 0. The end check refuses trailing text such as "12a".
  if (*end != '\0' || errno == ERANGE || v > 0xFFFFFFFFull) return false;
  value = static_cast<unsigned long>(v);
  return true;
}

// Signs are allowed here and the base is fixed, so "010" is ten. The int limits matter where long
// is wider than int; ERANGE covers the platforms where it is not.
bool parse_int(const std::string& text, int& value) {
  if (text.empty() || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

std::string describe(CQvException& e) {
  CStringW text;
  e.GetErrorMessage(text, nullptr);
  return platform::to_utf8(text.str());
}

int run_exception(const Args& given) {
  Parsed parsed;
  std::string error;
  if (!parse_options(given, {}, parsed, error)) return usage_error("exception", error);
  const Args& args = parsed.arguments;
  if (args.size() < 4 || args.size() > 5)
    return usage_error("exception", "expected KIND CODE FILE LINE [MESSAGE]");
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (args[0] == k.name) kind = &k;
  if (kind == nullptr) return usage_error("exception", "unknown kind '" + args[0] + "'");
  unsigned long code = 0;
  if (!parse_unsigned32(args[1], code))
    return usage_error("exception", "CODE must be a number from 0 to 0xFFFFFFFF");
  int line = 0;
  if (!parse_int(args[3], line)) return usage_error("exception", "LINE must be a number");
  // Refused before the throw, since the call for this kind has no place for a message.
  if (kind->helper == nullptr && args.size() == 5)
    return usage_error("exception", "a structured exception carries no message");

  // The helpers take non-const pointers, which data() of a local string provides. Both strings are
  // declared outside the try, so the buffers still exist while the handler describes the
  // exception.
  std::wstring file = platform::from_utf8(args[2]);
  std::wstring message = args.size() == 5 ? platform::from_utf8(args[4]) : std::wstring();
  try {
    // This call has to throw: if it returned, the next statement would call a null helper.
    if (kind->helper == nullptr)
      _qv_throw_seexception_ex(code, nullptr, file.data(), line);
    // A missing MESSAGE is passed as null, while an explicit "" is passed as an empty string.
    kind->helper(code, args.size() == 5 ? message.data() : nullptr, file.data(), line);
  } catch (CQvException& e) {
    std::fputs(describe(e).c_str(), stdout);
    return 0;
  }
  // Reached only if the helper returned without throwing.
  return 1;
}

int demo_exception(const std::wstring&) {
  try {
    // The casts only fit the helper's non-const parameters; string literals must not be written
    // through them.
    _qv_throw_commandexception_ex(42, const_cast<wchar_t*>(L"Bad input"),
                                  const_cast<wchar_t*>(L"edit.cpp"), 120);
  } catch (CQvCommandException& e) {
    std::printf("   _qv_throw_commandexception_ex(42, \"Bad input\", \"edit.cpp\", 120) threw a\n"
                "   CQvCommandException; what() is \"%s\"; its description:\n", e.what());
    std::string text = describe(e);
    std::string shown = "   |";
    // Each line of the description gets the same margin: "a\nb" is shown as "   |a" above "   |b".
    for (char c : text) shown += c == '\n' ? std::string("\n   |") : std::string(1, c);
    std::printf("%s\n", shown.c_str());
    return 0;
  }
  return 1;
}

}  // namespace
}  // namespace tessel::cli

TESSEL_COMMAND("exception",
               "exception KIND CODE FILE LINE [MESSAGE]  raise an exception, print its description",
               tessel::cli::run_exception,
               "tessel exception KIND CODE FILE LINE [MESSAGE]\n"
               "  Raises an exception through the throw helper of KIND (command, crx, database,\n"
               "  framework, se, transaction) with CODE (0 to 0xFFFFFFFF, decimal or 0x hex),\n"
               "  catches it and prints its description. Without MESSAGE the message is null;\n"
               "  the se kind takes none.");

TESSEL_DEMO_STEP(11, "Exceptions", tessel::cli::demo_exception);
