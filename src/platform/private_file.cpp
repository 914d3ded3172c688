// The part of private files both targets share: the name of the new file beside the target.
#include "platform/private_file.h"

#include <atomic>

namespace tessel::platform {

bool PrivateFile::prepare(const wchar_t* path, std::uint64_t process) {
  static std::atomic<unsigned> counter{0};
  if (path == nullptr || *path == 0) return false;
  std::size_t len = 0;
  while (path[len] != 0) {
    // A path of 259 characters passes; a 260th fails here, so the copy below always has room for
    // the terminator.
    if (len + 1 >= kMaxPath) return false;
    ++len;
  }
  for (std::size_t i = 0; i <= len; ++i) path_[i] = temp_[i] = path[i];

  // At most 37 are used: ".~", 20 digits, "-", 10 digits of a 32-bit counter and ".tmp".
  wchar_t suffix[48];
  std::size_t n = 0;
  auto put_number = [&](std::uint64_t v) {
    wchar_t digits[20];
    std::size_t d = 0;
    do {
      digits[d++] = static_cast<wchar_t>(L'0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (d > 0) suffix[n++] = digits[--d];
  };
  suffix[n++] = L'.';
  suffix[n++] = L'~';
  put_number(process);
  suffix[n++] = L'-';
  // Concurrent calls draw different numbers; no other data depends on the counter, so relaxed
  // order is enough.
  put_number(counter.fetch_add(1, std::memory_order_relaxed));
  for (const wchar_t* t = L".tmp"; *t != 0; ++t) suffix[n++] = *t;
  constexpr std::size_t room = sizeof temp_ / sizeof temp_[0];
  if (len + n >= room) {
    // temp_ still holds the target's own path here, so it is emptied rather than left naming that
    // file.
    temp_[0] = 0;
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) temp_[len + i] = suffix[i];
  temp_[len + n] = 0;
  return true;
}

}  // namespace tessel::platform
