// Turns one mip level into the bytes a DDS file stores for it.
#pragma once

#include <cstdint>
#include <vector>

#include "MipChain.h"
#include "TextureFormat.h"

/// Appends `level` in `format` to `out`: RGBA8 as bytes B, G, R, A per texel; BC1 and the
/// colour half of BC3 through stb_dxt; BC3's alpha half, BC4 (from red) and BC5 (from red and
/// green) through the own BC4 block encoder. Blocks that reach past the edge
/// repeat the edge texels. `format` must not be Auto.
void EncodeLevel(TextureFormat format, const MipLevel& level, std::vector<uint8_t>& out);
