// Encoder of one unsigned BC6H block (4x4 RGB texels of high dynamic range into 16 bytes).
#pragma once

#include <cstdint>

#include "TextureFormat.h"

/// Encodes 16 RGB texels (row by row, three floats each, linear light; negative values and NaN
/// count as 0, values above 65504 as 65504) into a BC6H_UF16 block, in mode 11 (one region,
/// 10-bit endpoints, 4-bit indices). The fit works on the half-float bit patterns, the space
/// the format interpolates in: principal axis, then least-squares refinement (`Thorough`:
/// more rounds and a search of the neighbouring endpoint values). Deterministic.
void EncodeBc6hBlock(const float texels[48], EncodeQuality quality, uint8_t block[16]);
