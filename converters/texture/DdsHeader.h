// The magic number and header of a DDS file, in the legacy form every DDS reader knows.
#pragma once

#include <cstdint>
#include <vector>

#include "TextureFormat.h"

inline constexpr size_t kDdsHeaderBytes = 128;  // "DDS " and the 124-byte header

/// Appends the 128 header bytes for a texture of `width` x `height` with `mipCount` levels.
/// RGBA8 is described by bit masks (A8R8G8B8), BC1 and BC3 by the FourCCs DXT1 and DXT5, BC4
/// and BC5 by ATI1 and ATI2; none of them needs the DX10 extension header.
void AppendDdsHeader(TextureFormat format, unsigned width, unsigned height, unsigned mipCount,
                     std::vector<uint8_t>& out);
