// The cryptographic service calls behind Rc4Key, one function per system call, so that the
// order of calls and their fallbacks (crypto.cpp) are the same on both backends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel::platform::crypto_calls {

using Handle = std::uintptr_t;

// The CryptoAPI values, used on every backend.
constexpr unsigned kVerifyContext = 0xF0000000u;    // CRYPT_VERIFYCONTEXT
constexpr unsigned kNewKeyset = 0x00000008u;        // CRYPT_NEWKEYSET
constexpr unsigned long kBadKeyset = 0x80090016ul;  // NTE_BAD_KEYSET

// Each returns false with last_error() set to the reason.
bool acquire_context(Handle& provider, unsigned flags);
void release_context(Handle provider);
bool create_md5(Handle provider, Handle& hash);
bool hash_data(Handle hash, const unsigned char* data, std::size_t size);
// The RC4 key is the whole 16-byte digest of hash.
bool derive_rc4_key(Handle provider, Handle hash, Handle& key);
bool destroy_hash(Handle hash);
void destroy_key(Handle key);
bool crypt(Handle key, bool decrypt, unsigned char* data, std::size_t size);

}  // namespace tessel::platform::crypto_calls
