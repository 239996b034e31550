// Encoder of one unsigned BC6H block (4x4 RGB texels of high dynamic range into 16 bytes).
#pragma once

#include <cstdint>

#include "formats/TextureFormat.h"

/// Encodes 16 RGB texels (row by row, three floats each, linear light; negative values and NaN
/// count as 0, values above 65504 as 65504) into a BC6H_UF16 block, in the best of the
/// one-region modes 11 to 14 (10-bit endpoints; or 11, 12 or 16 bits and a difference of 9, 8
/// or 4 bits; 4-bit indices). The fit works on the half-float bit patterns, the space the
/// format interpolates in: principal axis, then least-squares refinement (`Thorough`: more
/// rounds and a search of the neighbouring endpoint values). Deterministic.
void EncodeBc6hBlock(const float texels[48], EncodeQuality quality, uint8_t block[16]);

/// As EncodeBc6hBlock, among the modes whose bits are set in `modes` (bit m: mode m, 11 to 14);
/// mode 11 when none of them is set.
void EncodeBc6hBlockInModes(const float texels[48], EncodeQuality quality, unsigned modes, uint8_t block[16]);
