// Conversion of floats to IEEE half-precision bit patterns.
#pragma once

#include <cstdint>

/// `value` as a half-float bit pattern, rounded to nearest even. Values beyond the largest
/// finite half (65504) become it (with their sign), NaN becomes 0: a texture never stores
/// infinities or NaNs, which would poison every filter that reads them.
uint16_t FloatToHalf(float value);
