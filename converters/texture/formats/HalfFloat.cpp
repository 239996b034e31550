#include "formats/HalfFloat.h"

#include <cmath>
#include <cstring>

uint16_t FloatToHalf(float value) {
  if (std::isnan(value)) return 0;
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  uint16_t sign = static_cast<uint16_t>(bits >> 16 & 0x8000);
  float magnitude = std::fabs(value);
  if (magnitude >= 65504.0f) return static_cast<uint16_t>(sign | 0x7bff);
  if (magnitude < std::ldexp(1.0f, -14)) {
    // Subnormal halves: steps of 2^-24, rounded to nearest even by nearbyint.
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(std::nearbyint(magnitude * 16777216.0f)));
  }
  uint32_t exponent = (bits >> 23 & 0xff) - 127 + 15;
  uint32_t mantissa = bits & 0x7fffff;
  uint32_t half = exponent << 10 | mantissa >> 13;
  uint32_t rest = mantissa & 0x1fff;
  // Round to nearest, ties to even; a carry into the exponent is still the right half.
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;
  if (half > 0x7bff) half = 0x7bff;
  return static_cast<uint16_t>(sign | half);
}
