// The exception family: what the throw helpers raise, and each exception's description, byte for
// byte.
#include <tessel/errors.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "platform/text.h"

namespace {

using MessageHelper = void (*)(unsigned long, wchar_t*, wchar_t*, int);

// GetErrorMessage must return true; the check is non-fatal, so the caller's comparison still runs
// and shows the text that came back.
std::wstring describe(CQvException& e) {
  CStringW text;
  EXPECT_TRUE(e.GetErrorMessage(text, nullptr));
  return text.str();
}

// The helpers and constructors take the location as a non-const pointer while literals are const.
// The cast only satisfies the signature: a literal must not be written through the result.
wchar_t* w(const wchar_t* text) { return const_cast<wchar_t*>(text); }

// Runs a helper and hands back what it threw, caught as the base class.
template <typename Throw>
std::unique_ptr<CQvException> catch_from(Throw&& raise) {
  // The first matching handler wins, so CQvException has to stay last. Placed earlier, it would
  // take every derived exception and slice it to the base in the copy, and the typeid check in the
  // tests would fail.
  try {
    raise();
  } catch (CQvSEHException& e) {
    // The thrown object dies when its handler ends, so each handler returns a heap copy made with
    // its own class, which keeps the dynamic type behind the base pointer.
    return std::make_unique<CQvSEHException>(e);
  } catch (CQvCommandException& e) {
    return std::make_unique<CQvCommandException>(e);
  } catch (CQvCrxException& e) {
    return std::make_unique<CQvCrxException>(e);
  } catch (CQvTransactionException& e) {
    return std::make_unique<CQvTransactionException>(e);
  } catch (CQvDataBaseException& e) {
    return std::make_unique<CQvDataBaseException>(e);
  } catch (CQvException& e) {
    return std::make_unique<CQvException>(e);
  }
  // ADD_FAILURE does not leave the function, so a helper that returns yields null here. That is
  // why callers assert on the pointer before they dereference it.
  ADD_FAILURE() << "the helper returned";
  return nullptr;
}

struct HelperCase {
  const char* name;
  MessageHelper helper;
  // A reference is enough, because type_info objects live until the program ends.
  const std::type_info& thrown;
  const wchar_t* location;  // the location text for edit.cpp, line 120
};

// Two tests loop over these rows. The structured-exception helper takes exception pointers instead
// of a message, does not fit MessageHelper and has a test of its own.
const HelperCase kHelpers[] = {
    {"command", _qv_throw_commandexception_ex, typeid(CQvCommandException),
     L"A Command Exception occurs at edit.cpp(120) \n "},
    // The crx helper uses the structured-exception template.
    {"crx", _qv_throw_crxexception_ex, typeid(CQvCrxException),
     L"A SEH Exception occurs at edit.cpp(120) \n "},
    {"database", _qv_throw_databaseexception_ex, typeid(CQvDataBaseException),
     L"A DataBase Exception occurs at edit.cpp(120) \n "},
    // There is no framework class: the framework helper throws a database exception.
    {"framework", _qv_throw_frameworkexception_ex, typeid(CQvDataBaseException),
     L"A Framework Exception occurs at edit.cpp(120) \n "},
    {"transaction", _qv_throw_transactionexception_ex, typeid(CQvTransactionException),
     L"A Transaction Exception occurs at edit.cpp(120) \n "},
};

TEST(ThrowHelpers, EachThrowsItsClassWithItsLocationTemplate) {
  for (const HelperCase& c : kHelpers) {
    SCOPED_TRACE(c.name);
    auto e = catch_from([&] { c.helper(42, w(L"Bad input"), w(L"edit.cpp"), 120); });
    ASSERT_NE(e, nullptr);
    // Dereferencing gives the dynamic type, and the comparison is exact: a class derived from the
    // expected one would fail too.
    EXPECT_TRUE(typeid(*e) == c.thrown) << typeid(*e).name();
    EXPECT_EQ(e->_exception_code(), 42u);
    EXPECT_STREQ(e->what(), "Bad input");
    // The description is one blank, the location, the code as 16 hexadecimal digits and the
    // message. Code 42 is 2A, padded with 14 zeros. The blank that starts the second line belongs
    // to the location text, which ends in a line feed and a blank.
    EXPECT_EQ(describe(*e), std::wstring(L" ") + c.location +
                                L"ExceptionCode is  000000000000002A\n"
                                L" Detail description : Bad input \n");
  }
}

TEST(ThrowHelpers, StructuredExceptionKeepsPointersAndHasNoMessage) {
  // Only the address of pointers is compared later, so an empty record and a null context are
  // enough.
  EXCEPTION_RECORD record{};
  EXCEPTION_POINTERS pointers{&record, nullptr};
  try {
    // The code has its top bit set, so a signed widening would print FFFFFFFFC0000005 and be
    // noticed.
    _qv_throw_seexception_ex(0xC0000005ul, &pointers, w(L"crash.cpp"), -3);
    FAIL() << "the helper returned";
  } catch (CQvSEHException& e) {
    EXPECT_EQ(e.GetExceptionInfo(), &pointers);
    EXPECT_EQ(e._exception_code(), 0xC0000005ul);
    EXPECT_STREQ(e.what(), "Unknown exception");
    // The code is shown zero-extended from 32 bits, never sign-extended; the line is signed.
    EXPECT_EQ(describe(e), L" A SEH Exception occurs at crash.cpp(-3) \n "
                           L"ExceptionCode is  00000000C0000005\n"
                           L" Detail description : Unknown exception \n");
  }
}

TEST(ThrowHelpers, CaughtByBaseClassesAndAsStdException) {
  // EXPECT_THROW also accepts derived classes, so these lines test what a handler can catch, not
  // the exact class, which the table test checks.
  EXPECT_THROW(_qv_throw_frameworkexception_ex(1, w(L"m"), w(L"f"), 1), CQvDataBaseException);
  EXPECT_THROW(_qv_throw_crxexception_ex(1, w(L"m"), w(L"f"), 1), CQvCrxException);
  for (const HelperCase& c : kHelpers) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.helper(1, w(L"m"), w(L"f"), 1), CQvException);
    // No failure is needed for a plain return here, since the EXPECT_THROW above already requires
    // this helper to throw.
    try {
      c.helper(7, w(L"by std"), w(L"f"), 1);
    } catch (std::exception& e) {
      EXPECT_STREQ(e.what(), "by std");
    }
  }
}

TEST(ThrowHelpers, NullAndEmptyArguments) {
  // A null message has no what text; an empty one an empty text. A null file gives what the
  // wide formatter prints for a null %s.
  auto null_message = catch_from([] { _qv_throw_commandexception_ex(0, nullptr, w(L"a"), 0); });
  ASSERT_NE(null_message, nullptr);
  EXPECT_STREQ(null_message->what(), "Unknown exception");
  auto empty_message = catch_from([] { _qv_throw_commandexception_ex(0, w(L""), w(L"a"), 0); });
  ASSERT_NE(empty_message, nullptr);
  EXPECT_STREQ(empty_message->what(), "");
  // The two blanks after the last colon are the one before the message and the one after it, with
  // the empty message between them.
  EXPECT_EQ(describe(*empty_message), L" A Command Exception occurs at a(0) \n "
                                      L"ExceptionCode is  0000000000000000\n"
                                      L" Detail description :  \n");
  auto null_file = catch_from([] { _qv_throw_transactionexception_ex(0, nullptr, nullptr, 0); });
  ASSERT_NE(null_file, nullptr);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // rest depends on how the formatter prints a null string.
  EXPECT_EQ(describe(*null_file).rfind(L" A Transaction Exception occurs at ", 0), 0u);
}

TEST(Exception, LargestCodeAndLongTexts) {
  // With 5000 characters each, the description passes 10000, and the full comparison below would
  // show a cut in either text. data() is already writable, so w() is not needed.
  std::wstring file(5000, L'f');
  std::wstring message(5000, L'm');
  auto e = catch_from(
      [&] { _qv_throw_databaseexception_ex(0xFFFFFFFFul, message.data(), file.data(), 1); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->_exception_code(), 0xFFFFFFFFul);
  EXPECT_EQ(describe(*e), L" A DataBase Exception occurs at " + file + L"(1) \n " +
                              L"ExceptionCode is  00000000FFFFFFFF\n Detail description : " +
                              message + L" \n");
}

TEST(Exception, LocationFromTextNullOrStringTable) {
  const wchar_t* message = L"msg";
  struct Case {
    const char* what;
    wchar_t* location;
    const wchar_t* description;
  } cases[] = {
      {"text", w(L"here \n "), L" here \n ExceptionCode is  0000000000000005\n"
                               L" Detail description : msg \n"},
      // Null: the description starts with one blank and then the code.
      {"null", nullptr, L" ExceptionCode is  0000000000000005\n Detail description : msg \n"},
      // A value below 0x10000 names an entry of the library's string table (100: "Tessel").
      {"string 100", reinterpret_cast<wchar_t*>(100),
       L" TesselExceptionCode is  0000000000000005\n Detail description : msg \n"},
      {"missing string", reinterpret_cast<wchar_t*>(7),
       L" ExceptionCode is  0000000000000005\n Detail description : msg \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The constructor is called directly because the throw helpers build the location themselves.
    // The location goes in as it is, without a separator: entry 100 gives "TesselExceptionCode",
    // while a text such as "here \n " brings its own line break.
    CQvException e(5, message, c.location);
    EXPECT_EQ(describe(e), c.description);
  }
  // The structured exception takes no string-table entries.
  CQvSEHException seh(5, nullptr, reinterpret_cast<wchar_t*>(100));
  // The same value 100 that gave "Tessel" above adds nothing here, so the result equals that of a
  // null location.
  EXPECT_EQ(describe(seh),
            L" ExceptionCode is  0000000000000005\n Detail description : Unknown exception \n");
  EXPECT_EQ(seh.GetExceptionInfo(), nullptr);
}

TEST(Exception, CopiesDescribeThemselvesAsTheSourceAndOutliveIt) {
  // The source is on the heap so that it can be destroyed before the copies are read. A copy that
  // merely pointed into its text would then fail. The expected description has to be taken before
  // reset().
  auto source = std::make_unique<CQvCommandException>(9, L"original", w(L"loc \n "));
  const std::wstring expected = describe(*source);
  CQvCommandException copy(*source);
  // It starts with another code, no message and no location, so the assignment has to replace all
  // three.
  CQvCommandException assigned(1, nullptr, nullptr);
  assigned = *source;
  source.reset();
  EXPECT_EQ(describe(copy), expected);
  EXPECT_EQ(describe(assigned), expected);
  EXPECT_STREQ(copy.what(), "original");
  EXPECT_STREQ(assigned.what(), "original");
  // Assigning an exception without a message takes that absence over too.
  assigned = CQvCommandException(2, nullptr, nullptr);
  EXPECT_STREQ(assigned.what(), "Unknown exception");
  CQvCommandException& self = assigned;
  // Self-assignment must keep the state: an operator that cleared the target before copying would
  // lose it.
  assigned = self;
  EXPECT_EQ(assigned._exception_code(), 2u);

  // The copies carry the pointer, not the structure, which lives in this test's frame and so
  // outlasts them.
  EXCEPTION_POINTERS pointers{};
  auto seh = std::make_unique<CQvSEHException>(3, &pointers, w(L"s"));
  CQvSEHException seh_copy(*seh);
  CQvSEHException seh_assigned(0, nullptr, nullptr);
  seh_assigned = *seh;
  seh.reset();
  EXPECT_EQ(seh_copy.GetExceptionInfo(), &pointers);
  EXPECT_EQ(seh_assigned.GetExceptionInfo(), &pointers);
  EXPECT_EQ(describe(seh_assigned), describe(seh_copy));
}

TEST(Exception, GetErrorMessageReplacesTextAndIgnoresHelpContext) {
  CQvException e(0, nullptr, nullptr);
  // Leftover text shows whether the call replaces or appends, and 1234 shows whether the help
  // context is written.
  CStringW text(L"left over from before");
  unsigned int help = 1234;
  EXPECT_TRUE(e.GetErrorMessage(text, &help));
  EXPECT_EQ(help, 1234u);
  EXPECT_EQ(text.str(),
            L" ExceptionCode is  0000000000000000\n Detail description : Unknown exception \n");
}

// What the ANSI code page can hold comes back unchanged in the description.
TEST(Exception, MessageSurvivesTheAnsiCodePage) {
  const wchar_t* samples[] = {L"plain ASCII ~!@#", L"caf\u00e9 \u00fc", L"\u65e5\u5fd7",
                              L"\u0436"};
  for (const wchar_t* sample : samples) {
    const std::wstring text(sample);
    // A sample runs only if it survives the trip to the ANSI code page and back. Under code page
    // 1252, for example, the accented letters are checked, while the Chinese and Cyrillic samples
    // are skipped.
    if (tessel::platform::from_ansi(tessel::platform::to_ansi(text)) != text) continue;
    SCOPED_TRACE(tessel::platform::to_utf8(text));
    CQvException e(1, sample, nullptr);
    EXPECT_EQ(describe(e),
              L" ExceptionCode is  0000000000000001\n Detail description : " + text + L" \n");
  }
}

}  // namespace
