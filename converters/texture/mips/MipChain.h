// The levels a texture is written with: the source after any reduction, then its mip chain.
#pragma once

#include <cstdint>
#include <vector>

#include "sources/SourceImage.h"

class TilePool;

/// The filter that makes each level from the one above it: a box of the texels it covers, or a
/// wider kernel (Kaiser-windowed sinc of radius 3, Lanczos 3, Mitchell-Netravali B = C = 1/3).
enum class MipFilter { Box, Kaiser, Lanczos, Mitchell };

struct MipSettings {
  bool mipmaps = true;    // every halving down to 1x1, else the top level alone
  bool srgb = true;       // filter colour in linear light (alpha stays linear)
  bool normalMap = false; // filter as unit vectors and renormalise; srgb does not apply
  unsigned reduce = 0;    // halvings of the source before the top level
  float alphaTest = 0.0f; // > 0: each level's alpha is scaled so the share of texels above
                          // this threshold stays the source's
  bool premultiply = false;  // colour multiplied by alpha before filtering, and stored so
  MipFilter filter = MipFilter::Box;
  bool wrap = false;      // the texture tiles: kernels reaching past an edge read the other side
};

/// One level, in the sample type of its source: 8-bit levels in `rgba`, 16-bit in `rgba16`,
/// float (linear light, may exceed 1) in `rgbaf`.
struct MipLevel {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgba;
  SampleType type = SampleType::UInt8;
  std::vector<uint16_t> rgba16;
  std::vector<float> rgbaf;
};

/// Whether the top level is the source itself, sample for sample (no reduction, and colour not
/// premultiplied by alpha; normal maps are never premultiplied).
inline bool TopLevelIsSource(const MipSettings& settings) {
  return settings.reduce == 0 && !(settings.premultiply && !settings.normalMap);
}

/// Halvings possible from `width` x `height` until 1x1 (the mip count is this plus one).
unsigned MaxHalvings(unsigned width, unsigned height);

/// The levels to write, each in the source's sample type. `reduce` is capped at MaxHalvings,
/// so the top level is at least 1x1. A side halves to max(1, side / 2); odd sides use a
/// three-tap box so no texel is dropped. Colour is weighted by alpha, so transparent texels do
/// not bleed into visible ones. An unfiltered top level is the source, sample for sample (it
/// takes over the source's pixels and `source` is left empty) unless `premultiply` changes it.
/// With `pool`, bands of rows are filtered on its threads; the result is the same.
std::vector<MipLevel> BuildMipChain(SourceImage&& source, const MipSettings& settings, TilePool* pool = nullptr);

/// The levels of a cube map's faces (six, +X, -X, +Y, -Y, +Z, -Z, square, of one size and
/// sample type), each as BuildMipChain would make it, except that the wide kernels read past a
/// face's edges into the faces beside it, as the cube joins them, so the levels of neighbouring
/// faces meet without seams. The box reads only the texels a level's texel covers, which never
/// pass an edge: its levels are BuildMipChain's. The faces are left empty.
std::vector<std::vector<MipLevel>> BuildCubeMipChains(std::vector<SourceImage>&& faces, const MipSettings& settings,
                                                      TilePool* pool = nullptr);

/// Share of `alphas` (every fourth value from index 3, in 0..1) above `threshold` once scaled
/// by `scale` (and clamped to 1).
double AlphaCoverage(const float* texels, size_t texelCount, float threshold, float scale);
