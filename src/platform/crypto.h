// RC4 keyed by an MD5 digest used whole as a 128-bit key: CryptoAPI on Windows, Nettle on
// POSIX, with the same bytes out on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel::platform {

// One key and the provider it came from, both released when the object goes. A failing call
// returns false and leaves the system's error code of that call in error().
class Rc4Key {
public:
  Rc4Key() = default;
  ~Rc4Key();
  Rc4Key(const Rc4Key&) = delete;
  Rc4Key& operator=(const Rc4Key&) = delete;

  // Acquires a provider (the default key container, falling back to a verification context,
  // creating the container when it is missing), hashes key_block with MD5 and derives the RC4
  // key from the digest.
  bool derive(const unsigned char* key_block, std::size_t size);
  // XOR data in place with the key stream from its start, in one final call.
  bool encrypt(unsigned char* data, std::size_t size);
  bool decrypt(unsigned char* data, std::size_t size);

  unsigned long error() const { return error_; }

private:
  bool acquire();
  bool acquire_with(unsigned flags);
  void release();

  std::uintptr_t provider_ = 0;
  std::uintptr_t key_ = 0;
  bool has_provider_ = false;
  bool has_key_ = false;
  unsigned long error_ = 0;
};

// Overwrites memory that held key material, in a way the compiler may not drop.
void secure_zero(void* data, std::size_t size);

// Test seam: single calls made to fail on the calling thread before they reach the system,
// and, while a test has armed it, a record of what the calling thread asked for.
namespace crypto_seam {

enum class Call { AcquireContext, CreateHash, HashData, DeriveKey, DestroyHash, Encrypt, Decrypt };

// The next `times` calls of `call` fail with `error`.
void fail_next(Call call, unsigned long error, int times = 1);
// The next calls of `call` go as listed: 0 lets one reach the system, any other value makes
// one fail with that error.
void script(Call call, std::vector<unsigned long> outcomes);
// Forgets pending failures and the records below.
void reset();
// reset(), and the calling thread's calls are recorded from now on (acquire_flags,
// open_handles); disarm() forgets everything and stops recording.
void arm();
void disarm();
// The flags of every provider request since reset() while armed, in order.
const std::vector<unsigned>& acquire_flags();
// Providers, hashes and keys obtained since reset() while armed and not yet released.
int open_handles();

}  // namespace crypto_seam
}  // namespace tessel::platform
