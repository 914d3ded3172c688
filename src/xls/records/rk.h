// RK numbers: a number in 32 bits, either a 30-bit integer or the top 30 bits of a double,
// optionally to be divided by 100.
//
//   RK value     decodes to
//   0x0000000E   integer 3          (integer form: bits 2-31 = 3)
//   0x00000EDB   double 9.5         (integer 950, x100 flag)
//   0x00000193   integer 1          (integer 100, x100 flag)
//   0x3FF00000   double 1.0         (float form)
//   0x40240001   double 0.1         (float form of 10.0, x100 flag)
#pragma once

#include <cstdint>

namespace YExcel {

constexpr std::int32_t kRKIntMin = -536870912;
constexpr std::int32_t kRKIntMax = 536870911;

struct RKValue {
  bool isInteger;
  std::int32_t integer;
  double number;
};

RKValue DecodeRK(std::uint32_t rk);
// The integer form; only for kRKIntMin <= value <= kRKIntMax.
std::uint32_t EncodeRKInteger(std::int32_t value);
// The float form, with the x100 flag where the value has a fractional part in hundredths.
std::uint32_t EncodeRKDouble(double value);
// Whether a double is written as RK: at most two decimals and encoded exactly.
bool IsRKEligible(double value);

}  // namespace YExcel
