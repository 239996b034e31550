// A cube map made from one equirectangular panorama: the six faces resampled from it.
#pragma once

#include <vector>

#include "mips/MipChain.h"
#include "sources/SourceImage.h"

class TilePool;

/// The six faces (+X, -X, +Y, -Y, +Z, -Z, see mips/CubeFaces.h) of side `side` of the cube map
/// of `panorama`, an equirectangular image: longitude across its width (its middle column
/// looks along +Z, a quarter of the width to the right along +X, its left and right edges along
/// -Z), latitude down its height (the top row +Y, the bottom -Y). Each face texel is the mean of
/// the panorama over the texel's square, read bilinearly at points half a panorama texel apart
/// or closer (at most 16 by 16 of them; longitude wrapping round, latitude clamped at the poles), in the space
/// the mip filter works in (`settings`: linear light for sRGB colour, colour weighted by alpha,
/// normals as vectors); the faces are in the panorama's sample type. With `pool`, bands of
/// rows are resampled on its threads; the result is the same.
std::vector<SourceImage> CubeFacesFromEquirect(const SourceImage& panorama, unsigned side, const MipSettings& settings,
                                               TilePool* pool = nullptr);
