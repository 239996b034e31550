// The levels a texture is written with: the source after any reduction, then its mip chain.
#pragma once

#include <cstdint>
#include <vector>

#include "SourceImage.h"

struct MipSettings {
  bool mipmaps = true;    // every halving down to 1x1, else the top level alone
  bool srgb = true;       // filter colour in linear light (alpha stays linear)
  bool normalMap = false; // filter as unit vectors and renormalise; srgb does not apply
  unsigned reduce = 0;    // halvings of the source before the top level
};

struct MipLevel {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgba;
};

/// Halvings possible from `width` x `height` until 1x1 (the mip count is this plus one).
unsigned MaxHalvings(unsigned width, unsigned height);

/// The levels to write. `reduce` is capped at MaxHalvings, so the top level is at least 1x1.
/// A side halves to max(1, side / 2); odd sides use a three-tap box so no texel is dropped.
/// Colour is weighted by alpha, so transparent texels do not bleed into visible ones. An
/// unfiltered top level is the source, byte for byte: it takes over the source's pixels, and
/// `source` is left empty.
std::vector<MipLevel> BuildMipChain(SourceImage&& source, const MipSettings& settings);
