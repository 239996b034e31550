// KTX 2.0 files (the Khronos container Vulkan and the web read): header, level index, the data
// format descriptor, key/value data and the levels, as the published layout gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/TextureFormat.h"

inline constexpr uint8_t kKtx2Identifier[12] = {0xab, 'K', 'T', 'X', ' ', '2', '0', 0xbb, '\r', '\n', 0x1a, '\n'};

struct Ktx2Shape {
  TextureFormat format = TextureFormat::BC1;  // never Auto
  bool srgb = false;           // sRGB-encoded colour (RGBA8, BC1, BC3, BC7 have such formats)
  bool premultiplied = false;  // colour premultiplied by alpha
  unsigned width = 0;          // of level 0
  unsigned height = 0;
  unsigned layers = 0;         // array elements; 0 for a texture that is not an array
  unsigned faces = 1;          // 6 for a cube map
  unsigned mipCount = 1;
};

/// The VkFormat of `format` (with `srgb` the _SRGB variant where one exists).
uint32_t VkFormatOf(TextureFormat format, bool srgb);

/// The data format descriptor of `shape`'s format: its total size, then one basic descriptor
/// block (colour model, primaries, transfer function, block size, one sample per channel).
std::vector<uint8_t> DataFormatDescriptor(const Ktx2Shape& shape);

/// A whole KTX2 file of the images in `data`, which holds them in DDS order: for each array
/// element, each face, every level from 0 (`mipCount` levels of LevelByteSize each). In the
/// file each level holds its elements and faces in turn, levels from the smallest to level 0,
/// each at an offset aligned to its block size and 4.
std::vector<uint8_t> WriteKtx2(const Ktx2Shape& shape, const uint8_t* data, size_t size);
