// Brings a 16-bit or floating-point source to the 8 bits the mip chain and encoders take.
#pragma once

#include "SourceImage.h"

/// Turns a UInt16 or Float32 image into UInt8 in place (UInt8 is left as it is) and frees the
/// deeper samples. 16-bit values round to the nearest byte, (v + 128) / 257, as 16-bit TIFF
/// sources always did. Float values are clamped to [0, 1] and scaled to 0..255 with rounding,
/// without a transfer curve (NaN reads as 0): a stop-gap until the encoders take deeper data.
void ConvertToEightBit(SourceImage& image);
