// BC1 with one-bit alpha, for cut-outs: blocks with transparent texels use the three-colour
// mode, whose fourth index is transparent black.
#pragma once

#include <cstdint>

/// Texels whose alpha is below this are transparent in BC1 with one-bit alpha.
inline constexpr uint8_t kBc1AlphaThreshold = 128;

/// Encodes 16 RGBA texels into an 8-byte BC1 block. A block whose texels are all at or above
/// half alpha is encoded as plain BC1 (`thorough`: the cluster fit, else stb_dxt); any other
/// gets the three-colour mode: its transparent texels index 3, the rest the nearest of the two
/// endpoints and their midpoint, the endpoints fitted to the opaque texels alone (principal
/// axis, then least squares). Deterministic.
void EncodeBc1AlphaBlock(const uint8_t texels[64], bool thorough, uint8_t block[8]);
