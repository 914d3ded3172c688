// The cryptographic calls on POSIX over Nettle. There is no provider or key container to
// acquire, so those calls always succeed; hashes and keys are small heap objects behind the
// handles, wiped when they go.
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/crypto.h"
#include "platform/crypto_calls.h"

namespace tessel::platform {

void secure_zero(void* data, std::size_t size) {
  if (size != 0) explicit_bzero(data, size);
}

namespace crypto_calls {
namespace {

struct Provider {};
struct Hash {
  md5_ctx ctx;
};
struct Key {
  std::uint8_t bytes[MD5_DIGEST_SIZE];
};

template <typename T>
T* from_handle(Handle h) {
  return reinterpret_cast<T*>(h);
}
template <typename T>
Handle to_handle(T* p) {
  return reinterpret_cast<Handle>(p);
}

template <typename T>
void wipe_and_delete(T* p) {
  if (p == nullptr) return;
  secure_zero(p, sizeof *p);
  delete p;
}

}  // namespace

bool acquire_context(Handle& provider, unsigned) {
  provider = to_handle(new Provider);
  return true;
}

void release_context(Handle provider) { delete from_handle<Provider>(provider); }

bool create_md5(Handle provider, Handle& hash) {
  if (provider == 0) {
    errno = EBADF;
    return false;
  }
  Hash* h = new Hash;
  md5_init(&h->ctx);
  hash = to_handle(h);
  return true;
}

bool hash_data(Handle hash, const unsigned char* data, std::size_t size) {
  if (hash == 0) {
    errno = EBADF;
    return false;
  }
  md5_update(&from_handle<Hash>(hash)->ctx, size, data);
  return true;
}

bool derive_rc4_key(Handle provider, Handle hash, Handle& key) {
  if (provider == 0 || hash == 0) {
    errno = EBADF;
    return false;
  }
  Key* k = new Key;
  md5_digest(&from_handle<Hash>(hash)->ctx, sizeof k->bytes, k->bytes);
  key = to_handle(k);
  return true;
}

bool destroy_hash(Handle hash) {
  wipe_and_delete(from_handle<Hash>(hash));
  return true;
}

void destroy_key(Handle key) { wipe_and_delete(from_handle<Key>(key)); }

// Every call starts the key stream afresh, as CryptoAPI does after a final call.
bool crypt(Handle key, bool, unsigned char* data, std::size_t size) {
  if (key == 0) {
    errno = EBADF;
    return false;
  }
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, sizeof from_handle<Key>(key)->bytes, from_handle<Key>(key)->bytes);
  arcfour_crypt(&ctx, size, data, data);
  secure_zero(&ctx, sizeof ctx);
  return true;
}

}  // namespace crypto_calls
}  // namespace tessel::platform
