// CQvEncoderRC4: code units to little-endian bytes, RC4 through the platform's cryptographic
// service, bytes back to code units; failures reported in an error box and thrown as int 0.
#include <tessel/encoder.h>

#include <string>
#include <vector>

#include "platform/crt_space.h"
#include "platform/crypto.h"
#include "platform/message.h"
#include "platform/text.h"

namespace {

namespace platform = tessel::platform;

constexpr std::size_t kKeyBlockSize = 64;
constexpr std::size_t kPassPhraseUnits = kKeyBlockSize / 2;

// Key material, wiped when it goes.
template <typename Container>
struct Wiped {
  Container data;
  ~Wiped() { platform::secure_zero(data.data(), data.size() * sizeof(data[0])); }
};

void wipe(const CStringW& s) {
  // The string object itself is not const; only our view of it is.
  std::wstring& text = const_cast<std::wstring&>(s.str());
  platform::secure_zero(text.data(), text.size() * sizeof(wchar_t));
}

// "pass" => 'p' 0 'a' 0 's' 0 's' 0 then zero bytes up to 64.
void fill_key_block(const CStringW& pass, unsigned char (&block)[kKeyBlockSize]) {
  Wiped<std::u16string> units{platform::to_utf16(pass.str())};
  platform::secure_zero(block, sizeof block);
  for (std::size_t i = 0; i < units.data.size() && i < kPassPhraseUnits; ++i) {
    block[2 * i] = static_cast<unsigned char>(units.data[i] & 0xFF);
    block[2 * i + 1] = static_cast<unsigned char>(units.data[i] >> 8);
  }
}

// Trailing white space goes as ATL's TrimRight takes it: the scan stops at the first zero
// unit, and only when what it saw ends in white space is the text cut, where that run begins.
//   u"ab  " => u"ab"    u"ab \0cd" => u"ab"    u"ab\0cd " => u"ab\0cd "
void trim_right(std::u16string& units) {
  std::size_t end = units.find(u'\0');
  if (end == std::u16string::npos) end = units.size();
  std::size_t cut = end;
  while (cut > 0 && platform::is_crt_space(units[cut - 1])) --cut;
  if (cut < end) units.resize(cut);
}

[[noreturn]] void fail(unsigned long code) {
  CStringW text;
  text.Format(L"Error Code:%d\nError Message:", static_cast<int>(code));
  text += CStringW(platform::system_error_message(code));
  platform::show_error_box(text.str());
  throw 0;
}

int transform(const CStringW& pass, const CStringW& text, CStringW& result, bool decrypt) {
  if (text.IsEmpty()) {
    result.Empty();
    return 1;
  }
  Wiped<std::u16string> units{platform::to_utf16(text.str())};
  if (!decrypt) trim_right(units.data);

  platform::Rc4Key key;
  {
    unsigned char block[kKeyBlockSize];
    fill_key_block(pass, block);
    bool derived = key.derive(block, sizeof block);
    platform::secure_zero(block, sizeof block);
    if (!derived) fail(key.error());
  }
  if (units.data.empty()) {
    result.Empty();
    return 1;
  }

  const std::size_t n = units.data.size();
  Wiped<std::vector<unsigned char>> bytes{std::vector<unsigned char>(2 * n)};
  unsigned char* data = bytes.data.data();
  for (std::size_t i = 0; i < n; ++i) {
    data[2 * i] = static_cast<unsigned char>(units.data[i] & 0xFF);
    data[2 * i + 1] = static_cast<unsigned char>(units.data[i] >> 8);
  }
  bool ok = decrypt ? key.decrypt(data, 2 * n) : key.encrypt(data, 2 * n);
  if (!ok) fail(key.error());
  for (std::size_t i = 0; i < n; ++i)
    units.data[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  result = CStringW(platform::from_utf16(units.data));
  return 1;
}

}  // namespace

CQvDecodeBase::CQvDecodeBase(const CStringW& passPhrase) : m_strPassPhrase(passPhrase) {}
CQvDecodeBase::CQvDecodeBase(const CQvDecodeBase& other) : m_strPassPhrase(other.m_strPassPhrase) {}

CQvDecodeBase& CQvDecodeBase::operator=(const CQvDecodeBase& other) {
  if (this != &other) {
    wipe(m_strPassPhrase);
    m_strPassPhrase = other.m_strPassPhrase;
  }
  return *this;
}

CQvDecodeBase::~CQvDecodeBase() { wipe(m_strPassPhrase); }

CQvEncoderRC4::CQvEncoderRC4(const CStringW& passPhrase) : CQvDecodeBase(passPhrase) {}
CQvEncoderRC4::CQvEncoderRC4(const CQvEncoderRC4& other) : CQvDecodeBase(other) {}
// A move copies as well: the source stays a working encoder.
CQvEncoderRC4::CQvEncoderRC4(CQvEncoderRC4&& other) : CQvDecodeBase(other) {}
CQvEncoderRC4& CQvEncoderRC4::operator=(const CQvEncoderRC4& other) {
  CQvDecodeBase::operator=(other);
  return *this;
}
CQvEncoderRC4& CQvEncoderRC4::operator=(CQvEncoderRC4&& other) {
  CQvDecodeBase::operator=(other);
  return *this;
}
CQvEncoderRC4::~CQvEncoderRC4() = default;

int CQvEncoderRC4::Encode(const CStringW& text, CStringW& result) {
  return transform(m_strPassPhrase, text, result, false);
}

int CQvEncoderRC4::Decode(const CStringW& text, CStringW& result) {
  return transform(m_strPassPhrase, text, result, true);
}

extern "C" TesselErrorBoxHandler TesselSetErrorBoxHandler(TesselErrorBoxHandler handler) {
  return platform::set_error_box_handler(handler);
}
