// Rate-distortion optimisation of block data for a general-purpose compressor (zstd, deflate).
#pragma once

#include <cstdint>

#include "formats/TextureFormat.h"

/// Reconsiders each block of a run of consecutive blocks, just after it is encoded, against
/// encodings that repeat bytes of the blocks before it in the run (LZ compressors store a
/// repeat as a short match instead of literals): the whole of an earlier block, or its index
/// bytes (a tail of them) under the block's own endpoints refitted to them, or (BC1 colour) its
/// endpoints under the block's own best indices for them. Each candidate costs its squared error
/// (scaled to 48 samples, as a BC1 block holds, and weighted up for smooth blocks, where a
/// changed block shows) plus `lambda` times the bits an LZ coder would need for it; the
/// cheapest wins, so a unit's squared error grows by at most lambda x kRdoBitWeight x the bits
/// the original needed x its samples / 48. BC1, BC3, BC4, BC5 and BC7. The
/// choices depend only on the run's texels, never on what other threads encode.
class RdoPass {
 public:
  /// `runStart`: the run's first block; bytes before it are never read.
  RdoPass(TextureFormat format, float lambda, const uint8_t* runStart);

  static bool Supports(TextureFormat format);

  /// `block` (inside the run, after every earlier block of it) was just encoded from `texels`;
  /// `colourWeights` (BC3's colour, or null: every texel 1) count each texel's colour error.
  void Improve(const uint8_t texels[64], const float* colourWeights, uint8_t* block) const;

 private:
  TextureFormat format;
  double bitCost;
  const uint8_t* runStart;
};

/// The weight of one estimated bit in units of squared error (8-bit channel values) at lambda 1.
constexpr double kRdoBitWeight = 24.0;
