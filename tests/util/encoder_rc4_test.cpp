// CQvEncoderRC4: known answers (the same on both targets), trimming, code units of any value,
// and the error box and int 0 thrown when the cryptographic service fails.
#include <gtest/gtest.h>

#include <cwctype>

#include <tessel/encoder.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/crypto.h"
#include "platform/crypto_calls.h"
#include "platform/crt_space.h"
#include "platform/message.h"
#include "platform/text.h"

namespace {

namespace platform = tessel::platform;
namespace seam = tessel::platform::crypto_seam;
using seam::Call;

constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

CStringW units(std::u16string_view u) { return CStringW(platform::from_utf16(u)); }

// The UTF-16 code units of s as upper-case hex, four digits each.
std::string hex(const CStringW& s) {
  std::string out;
  char buf[8];
  for (char16_t u : platform::to_utf16(s.str())) {
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

struct SeamReset : ::testing::Test {
  void SetUp() override { seam::arm(); }
  void TearDown() override {
    EXPECT_EQ(0, seam::open_handles()) << "a provider, hash or key was not released";
    seam::disarm();
  }
};

// Unarmed, as in a host, the seam keeps no record of the calls that pass it.
TEST(EncoderSeam, RecordsNothingUnlessArmed) {
  seam::disarm();
  CQvEncoderRC4 encoder(CStringW(L"secret"));
  CStringW result;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(1, encoder.Encode(CStringW(L"text"), result));
  EXPECT_TRUE(seam::acquire_flags().empty());
  EXPECT_EQ(0, seam::open_handles());
}

// Expected values computed once, outside the library, with /usr/bin/python3: the key block is
// the pass phrase as UTF-16LE, cut to 64 bytes and zero-padded to 64; key = hashlib.md5(block)
// (all 16 bytes); cipher = the text's UTF-16LE bytes XORed with a plain-Python RC4 key stream
// (the textbook KSA and PRGA) under that key; shown as the 16-bit units the bytes make.
struct KnownAnswer {
  std::u16string pass;
  std::u16string text;
  const char* cipher;       // all units, or the first 8 when `tail` is set
  const char* tail;         // the last 8 units of a long cipher text
};

std::u16string alphabet_300() {
  std::u16string s;
  for (int i = 0; i < 300; ++i) s += static_cast<char16_t>(u'A' + i % 26);
  return s;
}

const KnownAnswer kKnownAnswers[] = {
    {u"", u"a", "6802", nullptr},
    {u"secret", u"Hello, World!", "48D4422ED3F313626CFB601B194457C6F05CBB48A8C4B4BAFC0C", nullptr},
    // Non-ASCII pass phrase and text, with a surrogate pair (U+1F600) in the text.
    {u"P\u00e4ssw\u00f6rd\u2713", u"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600",
     "1F4A24408F521B0D661269CDDE1E0AFF431DC7491D91", nullptr},
    // Only the first 32 units of the pass phrase count.
    {u"0123456789abcdefghijklmnopqrstuvWXYZ", u"x", "5859", nullptr},
    {u"0123456789abcdefghijklmnopqrstuv", u"x", "5859", nullptr},
    // 600 bytes: the key stream well past its first 256 bytes.
    {u"k", alphabet_300(), "BE179E18E8CC782C7BFB7BD4ECAE931C",
     "5C67BCDDAA4F22BD8E4F8DE1A839A804"},
};

TEST_F(SeamReset, KnownAnswersBothWays) {
  for (const KnownAnswer& k : kKnownAnswers) {
    CQvEncoderRC4 encoder(units(k.pass));
    CStringW plain = units(k.text);
    CStringW cipher;
    ASSERT_EQ(1, encoder.Encode(plain, cipher));
    std::string got = hex(cipher);
    if (k.tail == nullptr) {
      EXPECT_EQ(k.cipher, got) << "pass " << platform::to_utf8(units(k.pass).str());
    } else {
      ASSERT_EQ(k.text.size() * 4, got.size());
      EXPECT_EQ(k.cipher, got.substr(0, 32));
      EXPECT_EQ(k.tail, got.substr(got.size() - 32));
    }
    CStringW back;
    ASSERT_EQ(1, encoder.Decode(cipher, back));
    EXPECT_EQ(plain, back);
  }
}

TEST_F(SeamReset, EncodeDropsTrailingWhiteSpaceFirst) {
  CQvEncoderRC4 encoder(CStringW(L"secret"));
  CStringW bare;
  encoder.Encode(CStringW(L"Hello, World!"), bare);
  const std::u16string padded[] = {
      u"Hello, World!  ",
      u"Hello, World!\t\r\n\v\f ",
      u"Hello, World!\u3000\u00a0\u2003",
  };
  for (const std::u16string& p : padded) {
    CStringW cipher;
    encoder.Encode(units(p), cipher);
    EXPECT_EQ(bare, cipher);
  }
  // The scan stops at the first zero unit; only what it saw is trimmed, and if that ends in
  // white space everything from there on goes, the rest after the zero unit included.
  CStringW cut, kept;
  encoder.Encode(units(std::u16string(u"Hello, World! \0tail", 19)), cut);
  EXPECT_EQ(bare, cut);
  encoder.Encode(units(std::u16string(u"Hello, World!\0tail ", 19)), kept);
  EXPECT_EQ(19u, platform::to_utf16(kept.str()).size());

  // Leading white space stays.
  CStringW lead;
  encoder.Encode(CStringW(L" Hello, World!"), lead);
  EXPECT_EQ(14, lead.GetLength());
}

// Trimming must not differ by target: the fixed table, over every 16-bit unit, against the
// Windows runtime's own classification where there is one.
TEST(EncoderWhiteSpace, SameUnitsOnBothTargets) {
  auto expected = [](unsigned u) {
#if defined(_WIN32)
    return std::iswspace(static_cast<wint_t>(u)) != 0;
#else
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F ||
           u == 0x205F || u == 0x3000;
#endif
  };
  std::string differ;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    if (platform::is_crt_space(static_cast<char16_t>(u)) != expected(u)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, " %04X", u);
      differ += buf;
    }
  }
  EXPECT_EQ("", differ);
}

TEST_F(SeamReset, EmptyAndBlankTexts) {
  CQvEncoderRC4 encoder(CStringW(L"secret"));
  CStringW result(L"old");
  EXPECT_EQ(1, encoder.Encode(CStringW(), result));
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_TRUE(seam::acquire_flags().empty()) << "an empty text must not reach the service";

  result = L"old";
  EXPECT_EQ(1, encoder.Encode(CStringW(L" \t "), result));
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_FALSE(seam::acquire_flags().empty()) << "a blank text sets the service up first";
}

TEST_F(SeamReset, CipherUnitsOfAnyValueSurviveDecoding) {
  CQvEncoderRC4 encoder(CStringW(L"secret"));
  // Enciphering zero units yields the key stream itself.
  CStringW stream;
  encoder.Encode(units(std::u16string(3, u'\0')), stream);
  std::u16string ks = platform::to_utf16(stream.str());
  ASSERT_EQ(3u, ks.size());

  // A text whose second cipher unit is zero: the cipher keeps its full length.
  std::u16string zero_plain = {u'a', ks[1], u'b'};
  CStringW cipher, back;
  encoder.Encode(units(zero_plain), cipher);
  std::u16string c = platform::to_utf16(cipher.str());
  ASSERT_EQ(3u, c.size());
  EXPECT_EQ(u'\0', c[1]);
  encoder.Decode(cipher, back);
  EXPECT_EQ(zero_plain, platform::to_utf16(back.str()));

  // A text whose last cipher unit is a blank: Decode deciphers every unit it is given, so
  // the last character is not lost.
  std::u16string blank_plain = {u'a', u'b', static_cast<char16_t>(ks[2] ^ u' ')};
  ASSERT_FALSE(platform::is_crt_space(blank_plain[2]));
  encoder.Encode(units(blank_plain), cipher);
  ASSERT_EQ(u' ', platform::to_utf16(cipher.str()).back());
  encoder.Decode(cipher, back);
  EXPECT_EQ(blank_plain, platform::to_utf16(back.str()));
}

TEST_F(SeamReset, EncodeAndDecodeAreTheSameFunction) {
  CQvEncoderRC4 a(CStringW(L"phrase"));
  CQvEncoderRC4 b(a);
  CStringW text(L"drawing-42.dwg"), x, y;
  a.Encode(text, x);
  b.Decode(text, y);
  EXPECT_EQ(x, y);
  // No state between calls: the same input gives the same output again.
  a.Encode(text, y);
  EXPECT_EQ(x, y);
  // The input may be the result object.
  CStringW inout(L"drawing-42.dwg");
  a.Encode(inout, inout);
  EXPECT_EQ(x, inout);
  a.Decode(inout, inout);
  EXPECT_EQ(text, inout);
}

TEST_F(SeamReset, CopiesAndMovesKeepThePassPhrase) {
  CQvEncoderRC4 original(CStringW(L"phrase"));
  CStringW expected;
  original.Encode(CStringW(L"text"), expected);

  CQvEncoderRC4 other(CStringW(L"other"));
  CStringW different;
  other.Encode(CStringW(L"text"), different);
  ASSERT_NE(expected, different);

  other = original;
  CQvEncoderRC4 moved(std::move(other));
  CQvEncoderRC4 assigned(CStringW(L"x"));
  assigned = std::move(moved);
  CStringW got;
  assigned.Encode(CStringW(L"text"), got);
  EXPECT_EQ(expected, got);

  CQvDecodeBase& base = assigned;  // callers may hold the abstract base
  base.Decode(got, got);
  EXPECT_EQ(CStringW(L"text"), got);
}

// ---- failures -------------------------------------------------------------------------------

std::vector<std::wstring> g_boxes;
void record_box(const wchar_t* text) { g_boxes.emplace_back(text); }

struct Failures : SeamReset {
  void SetUp() override {
    SeamReset::SetUp();
    g_boxes.clear();
    previous = platform::set_error_box_handler(record_box);
  }
  void TearDown() override {
    platform::set_error_box_handler(previous);
    SeamReset::TearDown();
  }

  // Runs Encode or Decode expecting the int 0 to be thrown and result to stay as it was.
  void expect_throw(bool decode) {
    CQvEncoderRC4 encoder(CStringW(L"secret"));
    CStringW result(L"unchanged");
    bool caught = false;
    try {
      if (decode)
        encoder.Decode(CStringW(L"text"), result);
      else
        encoder.Encode(CStringW(L"text"), result);
    } catch (int value) {
      caught = true;
      EXPECT_EQ(0, value);
    }
    EXPECT_TRUE(caught) << "no int thrown";
    EXPECT_EQ(CStringW(L"unchanged"), result);
  }

  platform::ErrorBoxHandler previous = nullptr;
};

std::wstring box_text(unsigned long code) {
  CStringW s;
  s.Format(L"Error Code:%d\nError Message:", static_cast<int>(code));
  return s.str() + platform::system_error_message(code);
}

TEST_F(Failures, EachFailingCallShowsTheBoxThenThrowsZero) {
  struct Case {
    Call call;
    bool decode;
    unsigned long error;
  };
  const Case cases[] = {
      {Call::CreateHash, false, 0x80090008ul},  // NTE_BAD_ALGID
      {Call::HashData, false, 0x80090002ul},    // NTE_BAD_LEN
      {Call::DeriveKey, true, 0x80090009ul},    // NTE_BAD_FLAGS
      {Call::DestroyHash, false, 6},            // ERROR_INVALID_HANDLE
      {Call::Encrypt, false, 0x80090005ul},     // NTE_BAD_DATA
      {Call::Decrypt, true, 0x80090005ul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    g_boxes.clear();
    seam::fail_next(c.call, c.error);
    expect_throw(c.decode);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(box_text(c.error), g_boxes[0]);
    EXPECT_EQ(0, seam::open_handles());
  }
  // The error code is shown as a signed number.
  EXPECT_EQ(0u, box_text(0x80090005ul).find(L"Error Code:-2146893819\nError Message:"));
}

TEST_F(Failures, ProviderRequestsFallBackInOrder) {
  const unsigned verify = tessel::platform::crypto_calls::kVerifyContext;
  const unsigned create = tessel::platform::crypto_calls::kNewKeyset;
  const unsigned long bad_keyset = tessel::platform::crypto_calls::kBadKeyset;

  // The default container is refused: a verification context will do.
  seam::fail_next(Call::AcquireContext, bad_keyset, 1);
  CQvEncoderRC4 encoder(CStringW(L"secret"));
  CStringW result;
  EXPECT_EQ(1, encoder.Encode(CStringW(L"text"), result));
  EXPECT_EQ((std::vector<unsigned>{0, verify}), seam::acquire_flags());
  EXPECT_TRUE(g_boxes.empty());

  // Both refused for another reason: no container is made.
  seam::reset();
  seam::fail_next(Call::AcquireContext, 5, 2);  // ERROR_ACCESS_DENIED
  expect_throw(false);
  EXPECT_EQ((std::vector<unsigned>{0, verify}), seam::acquire_flags());
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ(box_text(5), g_boxes[0]);

  // Both refused for want of a key set, and making one fails too.
  seam::reset();
  g_boxes.clear();
  seam::fail_next(Call::AcquireContext, bad_keyset, 3);
  expect_throw(false);
  EXPECT_EQ((std::vector<unsigned>{0, verify, create}), seam::acquire_flags());

  // Once a key set has been made, the provider is asked for again the same two ways. On
  // Windows the real provider decides whether a key set can be made (it may exist already),
  // so these paths are followed on POSIX only.
  if (!kWindows) {
    seam::reset();
    seam::fail_next(Call::AcquireContext, bad_keyset, 2);
    EXPECT_EQ(1, encoder.Encode(CStringW(L"text"), result));
    EXPECT_EQ((std::vector<unsigned>{0, verify, create, 0}), seam::acquire_flags());

    seam::reset();
    seam::script(Call::AcquireContext, {bad_keyset, bad_keyset, 0, bad_keyset, 7});
    expect_throw(true);
    EXPECT_EQ((std::vector<unsigned>{0, verify, create, 0, verify}), seam::acquire_flags());
    EXPECT_EQ(box_text(7), g_boxes.back());
  }
}

}  // namespace
