// The space the mip filter and the cube map resampling work in, four floats a texel, and the
// way texels get there from a source and back into a stored level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mips/MipChain.h"
#include "sources/SourceImage.h"

// Weight every colour carries on top of its alpha: keeps the colour of areas that are fully
// transparent everywhere in a footprint instead of dividing by zero, and is negligible elsewhere.
constexpr float kColourWeightFloor = 1.0f / 65536.0f;

/// Plain and LinearLight hold colour premultiplied by (alpha + kColourWeightFloor) and plain
/// alpha (LinearLight's colour decoded from sRGB first); Normal holds x, y, z in [-1, 1] and
/// alpha.
enum class FilterSpace { Plain, LinearLight, Normal };

// How filter-space texels become stored ones.
struct OutputRule {
  FilterSpace space;
  SampleType type;
  float alphaScale = 1.0f;
  bool premultiply = false;
};

/// One row of `texels` source texels, from sample `firstSample` on, into filter space.
void RowToFilterSpace(const SourceImage& source, size_t firstSample, size_t texels, FilterSpace space, float* out);

/// One row of `texels` filter-space texels into `level` from sample `firstSample` on.
void RowToOutput(const float* in, size_t texels, const OutputRule& rule, MipLevel& level, size_t firstSample);

/// A level of `width` x `height` texels of `type`, its samples zero.
MipLevel EmptyLevel(unsigned width, unsigned height, SampleType type);
