// Encoder of one BC4 block (one 8-bit channel of 4x4 texels); BC5 is two of them.
#pragma once

#include <cstdint>

/// Encodes 16 values (row by row) into the 8 bytes of a BC4 block. Both block modes are
/// tried (eight interpolated values; six plus exact 0 and 255) with least-squares endpoint
/// refinement; the one with the smaller squared error wins. Deterministic.
void EncodeBc4Block(const uint8_t values[16], uint8_t block[8]);

/// The eight palette values a BC4 block with endpoints `first`, `second` decodes to.
void Bc4Palette(uint8_t first, uint8_t second, uint8_t palette[8]);
