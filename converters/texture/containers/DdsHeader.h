// The magic number and header of a DDS file: the legacy form every DDS reader knows, and the
// DX10 extension where the legacy form cannot say what the data is.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/TextureFormat.h"

inline constexpr size_t kDdsHeaderBytes = 128;      // "DDS " and the 124-byte header
inline constexpr size_t kDdsDx10HeaderBytes = 20;  // the extension that follows it

struct DdsHeaderOptions {
  bool dx10 = false;  // the DX10 extension even for formats the legacy header can describe
  bool srgb = false;  // sRGB-encoded colour; only a DX10 header can say so (BC1, BC3, BC7, RGBA8)
  bool cube = false;  // six faces (+X, -X, +Y, -Y, +Z, -Z), each with its mip chain
  unsigned arraySize = 1;  // textures (or cube maps) of an array; only a DX10 header holds more than 1
};

/// True when `format` is written with the DX10 extension: always for BC6H, BC7 and RGBA16F and
/// for arrays, for the others when `options.dx10` asks for it.
bool UsesDx10Header(TextureFormat format, const DdsHeaderOptions& options);

/// The DXGI_FORMAT value of the extension for `format` (with `srgb` the _SRGB variant where
/// one exists).
uint32_t DxgiFormatOf(TextureFormat format, bool srgb);

/// Appends the header bytes (128, or 148 with the DX10 extension) for a texture of `width` x
/// `height` with `mipCount` levels. In the legacy form RGBA8 is described by bit masks
/// (A8R8G8B8, bytes B, G, R, A), BC1 and BC3 by the FourCCs DXT1 and DXT5, BC4 and BC5 by ATI1
/// and ATI2. With the extension the FourCC is DX10 and RGBA8 is R8G8B8A8 (bytes R, G, B, A).
void AppendDdsHeader(TextureFormat format, unsigned width, unsigned height, unsigned mipCount,
                     std::vector<uint8_t>& out, const DdsHeaderOptions& options = {});
