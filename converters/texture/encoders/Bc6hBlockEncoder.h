// Encoder of one BC6H block (4x4 RGB texels of high dynamic range into 16 bytes), unsigned
// (BC6H_UF16) or signed (BC6H_SF16).
#pragma once

#include <cstdint>

#include "formats/TextureFormat.h"

/// Every mode, 1 to 14 (bit m: mode m).
inline constexpr unsigned kAllBc6hModes = 0x7ffeu;

/// Encodes 16 RGB texels (row by row, three floats each, linear light; NaN counts as 0, values
/// beyond 65504 as 65504, and in the unsigned format negative values as 0) into a BC6H block,
/// in the best of all 14 modes. The fit works on the half-float bit patterns, the space the
/// format interpolates in. The 32 partitions of the two-region modes 1 to 10 are ranked by how
/// well two straight lines fit their texels; the principal-axis ends of the whole block and of
/// the best partitions are quantised in the modes of their kind, within each mode's difference
/// ranges, and the best of those fits refined by least squares. `Fast` fits three partitions,
/// each in the most precise mode that holds it; `Thorough` ten in every mode, with more
/// refinement and a search of the neighbouring endpoint values. Deterministic.
void EncodeBc6hBlock(const float texels[48], EncodeQuality quality, bool signedFormat, uint8_t block[16]);

/// As EncodeBc6hBlock, among the modes whose bits are set in `modes` (bit m: mode m, 1 to 14;
/// none of them: mode 11).
void EncodeBc6hBlockInModes(const float texels[48], EncodeQuality quality, bool signedFormat, unsigned modes,
                            uint8_t block[16]);
