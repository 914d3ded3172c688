// The cryptographic calls on Windows over CryptoAPI. The Enhanced provider is named, and the
// key length given, because the default provider of PROV_RSA_FULL (the Base provider) makes
// 40-bit RC4 keys and cannot make 128-bit ones: the key must be the whole 16-byte digest.
#include "platform/win32/windows.h"

#include <wincrypt.h>

#include "platform/crypto.h"
#include "platform/crypto_calls.h"

namespace tessel::platform {

void secure_zero(void* data, std::size_t size) {
  if (size != 0) SecureZeroMemory(data, size);
}

namespace crypto_calls {
namespace {
constexpr DWORD kRc4KeyBits = 128;
}

bool acquire_context(Handle& provider, unsigned flags) {
  HCRYPTPROV h = 0;
  if (!CryptAcquireContextW(&h, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, flags)) return false;
  provider = static_cast<Handle>(h);
  return true;
}

void release_context(Handle provider) { CryptReleaseContext(static_cast<HCRYPTPROV>(provider), 0); }

bool create_md5(Handle provider, Handle& hash) {
  HCRYPTHASH h = 0;
  if (!CryptCreateHash(static_cast<HCRYPTPROV>(provider), CALG_MD5, 0, 0, &h)) return false;
  hash = static_cast<Handle>(h);
  return true;
}

bool hash_data(Handle hash, const unsigned char* data, std::size_t size) {
  if (size > MAXDWORD) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return CryptHashData(static_cast<HCRYPTHASH>(hash), data, static_cast<DWORD>(size), 0) != 0;
}

bool derive_rc4_key(Handle provider, Handle hash, Handle& key) {
  HCRYPTKEY k = 0;
  if (!CryptDeriveKey(static_cast<HCRYPTPROV>(provider), CALG_RC4, static_cast<HCRYPTHASH>(hash),
                      CRYPT_EXPORTABLE | (kRc4KeyBits << 16), &k))
    return false;
  key = static_cast<Handle>(k);
  return true;
}

bool destroy_hash(Handle hash) { return CryptDestroyHash(static_cast<HCRYPTHASH>(hash)) != 0; }

void destroy_key(Handle key) { CryptDestroyKey(static_cast<HCRYPTKEY>(key)); }

bool crypt(Handle key, bool decrypt, unsigned char* data, std::size_t size) {
  if (size > MAXDWORD) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  DWORD length = static_cast<DWORD>(size);
  HCRYPTKEY k = static_cast<HCRYPTKEY>(key);
  BOOL ok = decrypt ? CryptDecrypt(k, 0, TRUE, 0, data, &length)
                    : CryptEncrypt(k, 0, TRUE, 0, data, &length, length);
  if (ok == 0) return false;
  if (length != size) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

}  // namespace crypto_calls
}  // namespace tessel::platform
