// Encoding and decoding of RK numbers.
#include "xls/records/rk.h"

#include <cmath>
#include <cstring>

namespace YExcel {
namespace {

// Conversion to a 32-bit integer toward zero; values outside the range saturate.
std::int64_t Trunc32(double v) {
  // Written as a negated comparison so that NaN lands here too. The 64-bit result lets callers
  // multiply by 100 without overflow.
  if (!(v > -2147483649.0)) return INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return static_cast<std::int32_t>(v);
}

}  // namespace

RKValue DecodeRK(std::uint32_t rk) {
  const bool div100 = (rk & 1) != 0;
  if (rk & 2) {
    // The signed shift keeps the sign: 0xFFFFFFFE gives -1.
    std::int32_t n = static_cast<std::int32_t>(rk) >> 2;
    if (!div100) return {true, n, 0.0};
    if (n % 100 == 0) return {true, n / 100, 0.0};
    return {false, 0, n / 100.0};
  }
  std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return {false, 0, div100 ? v / 100.0 : v};
}

std::uint32_t EncodeRKInteger(std::int32_t value) {
  return (static_cast<std::uint32_t>(value) << 2) | 2u;
}

std::uint32_t EncodeRKDouble(double value) {
  std::uint32_t flag = 0;
  // Hundredths show as a difference: 1.5 gives 100 against 150, so 150.0 is stored with the flag;
  // 2.0 gives 200 twice and is stored as it is.
  if (Trunc32(value) * 100 != Trunc32(value * 100)) {
    flag = 1;
    value *= 100;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (static_cast<std::uint32_t>(bits >> 32) & 0xFFFFFFFCu) | flag;
}

bool IsRKEligible(double value) {
  if (!std::isfinite(value)) return false;
  double scaled = value * 10000;
  if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return false;
  // A third decimal fails here: 1.234 gives 12300 against 12340.
  if (Trunc32(value * 100) * 100 != Trunc32(scaled)) return false;
  // The encoding drops the low 34 bits of the double, so the value must come back bit for bit.
  RKValue back = DecodeRK(EncodeRKDouble(value));
  double decoded = back.isInteger ? back.integer : back.number;
  return !back.isInteger && std::memcmp(&decoded, &value, sizeof value) == 0;
}

}  // namespace YExcel
