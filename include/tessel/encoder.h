// CQvEncoderRC4: wide strings enciphered with RC4 under a key made from a caller's pass phrase;
// and the hook through which a host shows the encoder's error box its own way.
#pragma once

#include <tessel/cstring.h>
#include <tessel/export.h>

// The abstract encoder: holds the pass phrase, which is wiped from memory when it goes.
class TESSEL_API CQvDecodeBase {
public:
  explicit CQvDecodeBase(const CStringW& passPhrase);
  CQvDecodeBase(const CQvDecodeBase& other);
  CQvDecodeBase& operator=(const CQvDecodeBase& other);
  virtual ~CQvDecodeBase();

  virtual int Encode(const CStringW& text, CStringW& result) = 0;
  virtual int Decode(const CStringW& text, CStringW& result) = 0;

protected:
  CStringW m_strPassPhrase;
};

// RC4 with the 16-byte MD5 digest of the pass phrase's key block as a 128-bit key. The key
// block is the first 32 UTF-16 code units of the pass phrase, little-endian, zero-padded to 64
// bytes. A string of n code units enciphers to n code units of any value (zero included).
//
// Encode drops trailing white space from its input first (scanning up to the first zero code
// unit); Decode deciphers every unit it is given. Both return 1, or show an error box and throw
// the int 0 when the system's cryptographic service fails; result is then unchanged. The input
// and the result may be the same object. One object serves one thread at a time.
class TESSEL_API CQvEncoderRC4 : public CQvDecodeBase {
public:
  explicit CQvEncoderRC4(const CStringW& passPhrase);
  CQvEncoderRC4(const CQvEncoderRC4& other);
  CQvEncoderRC4(CQvEncoderRC4&& other);
  CQvEncoderRC4& operator=(const CQvEncoderRC4& other);
  CQvEncoderRC4& operator=(CQvEncoderRC4&& other);
  ~CQvEncoderRC4() override;

  int Encode(const CStringW& text, CStringW& result) override;
  int Decode(const CStringW& text, CStringW& result) override;
};

extern "C" {

// Shows the text of the encoder's error box: "Error Code:<n>\nError Message:<system text>".
typedef void (*TesselErrorBoxHandler)(const wchar_t* text);

// Replaces the library's error box (a message box on Windows, one line on standard error
// elsewhere) with the host's handler; null restores it. The handler runs on the failing thread
// and must return, after which the encoder throws. Returns the handler it replaces.
TESSEL_API TesselErrorBoxHandler TesselSetErrorBoxHandler(TesselErrorBoxHandler handler);
}
