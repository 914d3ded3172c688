// Rc4Key: the provider fallbacks and handle lifetimes shared by both backends, and the test
// seam that stands in front of every system call.
#include "platform/crypto.h"

#include <array>
#include <deque>

#include "platform/crypto_calls.h"
#include "platform/message.h"

namespace tessel::platform {
namespace calls = crypto_calls;
using crypto_seam::Call;

namespace {

constexpr std::size_t kCallCount = 7;

struct SeamState {
  std::array<std::deque<unsigned long>, kCallCount> outcomes;
  // Kept only while a test has armed the seam, so that a long-running host records nothing.
  bool armed = false;
  std::vector<unsigned> acquire_flags;
  int open_handles = 0;
};


SeamState& seam() {
  thread_local SeamState state;
  return state;
}

void count_handle(int delta) {
  if (seam().armed) seam().open_handles += delta;
}

// True when the test seam makes this call fail; the error it fails with goes to `error`.
bool injected(Call call, unsigned long& error) {
  std::deque<unsigned long>& next = seam().outcomes[static_cast<std::size_t>(call)];
  if (next.empty()) return false;
  unsigned long outcome = next.front();
  next.pop_front();
  if (outcome == 0) return false;
  error = outcome;
  return true;
}

}  // namespace

namespace crypto_seam {

void fail_next(Call call, unsigned long error, int times) {
  script(call, std::vector<unsigned long>(times > 0 ? static_cast<std::size_t>(times) : 0, error));
}

void script(Call call, std::vector<unsigned long> outcomes) {
  seam().outcomes[static_cast<std::size_t>(call)].assign(outcomes.begin(), outcomes.end());
}

void reset() {
  const bool armed = seam().armed;
  seam() = SeamState{};
  seam().armed = armed;
}
void arm() {
  seam() = SeamState{};
  seam().armed = true;
}
void disarm() { seam() = SeamState{}; }
const std::vector<unsigned>& acquire_flags() { return seam().acquire_flags; }
int open_handles() { return seam().open_handles; }

}  // namespace crypto_seam

Rc4Key::~Rc4Key() { release(); }

void Rc4Key::release() {
  if (has_key_) {
    calls::destroy_key(key_);
    count_handle(-1);
    has_key_ = false;
  }
  if (has_provider_) {
    calls::release_context(provider_);
    count_handle(-1);
    has_provider_ = false;
  }
}

bool Rc4Key::acquire_with(unsigned flags) {
  if (seam().armed) seam().acquire_flags.push_back(flags);
  if (injected(Call::AcquireContext, error_)) return false;
  if (!calls::acquire_context(provider_, flags)) {
    error_ = last_error();
    return false;
  }
  has_provider_ = true;
  count_handle(+1);
  return true;
}

// The default container first, then a verification context. Only a missing container is
// worth mending: it is created, and the provider then asked for again the same two ways.
bool Rc4Key::acquire() {
  if (acquire_with(0) || acquire_with(calls::kVerifyContext)) return true;
  if (error_ != calls::kBadKeyset) return false;
  if (!acquire_with(calls::kNewKeyset)) return false;
  release();
  return acquire_with(0) || acquire_with(calls::kVerifyContext);
}

bool Rc4Key::derive(const unsigned char* key_block, std::size_t size) {
  release();
  if (!acquire()) return false;

  calls::Handle hash = 0;
  if (injected(Call::CreateHash, error_)) return false;
  if (!calls::create_md5(provider_, hash)) {
    error_ = last_error();
    return false;
  }
  count_handle(+1);

  bool ok = false;
  if (injected(Call::HashData, error_)) {
  } else if (!calls::hash_data(hash, key_block, size)) {
    error_ = last_error();
  } else if (injected(Call::DeriveKey, error_)) {
  } else if (!calls::derive_rc4_key(provider_, hash, key_)) {
    error_ = last_error();
  } else {
    has_key_ = true;
    count_handle(+1);
    ok = true;
  }

  // The hash goes on every path, and failing to destroy it counts like any other failure. A
  // failure made by the seam still destroys the real hash, so that tests leak nothing.
  unsigned long destroy_error = 0;
  bool destroyed = false;
  if (injected(Call::DestroyHash, destroy_error)) {
    calls::destroy_hash(hash);
  } else {
    destroyed = calls::destroy_hash(hash);
    if (!destroyed) destroy_error = last_error();
  }
  count_handle(-1);
  if (!destroyed && ok) {
    error_ = destroy_error;
    ok = false;
  }
  return ok;
}

bool Rc4Key::encrypt(unsigned char* data, std::size_t size) {
  if (injected(Call::Encrypt, error_)) return false;
  if (!calls::crypt(key_, false, data, size)) {
    error_ = last_error();
    return false;
  }
  return true;
}

bool Rc4Key::decrypt(unsigned char* data, std::size_t size) {
  if (injected(Call::Decrypt, error_)) return false;
  if (!calls::crypt(key_, true, data, size)) {
    error_ = last_error();
    return false;
  }
  return true;
}

}  // namespace tessel::platform
