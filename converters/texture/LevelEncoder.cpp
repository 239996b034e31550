#include "LevelEncoder.h"

#include <stb/stb_dxt.h>

#include <algorithm>

#include "Bc4BlockEncoder.h"

namespace {

// The 4x4 texels of the block at (blockX, blockY), edge texels repeated past the border.
void FetchBlock(const MipLevel& level, unsigned blockX, unsigned blockY, uint8_t texels[64]) {
  for (unsigned y = 0; y < 4; ++y) {
    unsigned sourceY = std::min(blockY * 4 + y, level.height - 1);
    for (unsigned x = 0; x < 4; ++x) {
      unsigned sourceX = std::min(blockX * 4 + x, level.width - 1);
      const uint8_t* texel = &level.rgba[(static_cast<size_t>(sourceY) * level.width + sourceX) * 4];
      std::copy_n(texel, 4, texels + (y * 4 + x) * 4);
    }
  }
}

void EncodeChannel(const uint8_t texels[64], int channel, uint8_t* block) {
  uint8_t values[16];
  for (int i = 0; i < 16; ++i) values[i] = texels[i * 4 + channel];
  EncodeBc4Block(values, block);
}

void EncodeBlock(TextureFormat format, const uint8_t texels[64], uint8_t* block) {
  switch (format) {
    case TextureFormat::BC1:
      stb_compress_dxt_block(block, texels, 0, STB_DXT_NORMAL);
      break;
    case TextureFormat::BC3:
      // The alpha half is a BC4 block; the own encoder tries both block modes (stb_dxt only
      // the eight-value one, which cannot hold 0, 128 and 255 exactly together).
      EncodeChannel(texels, 3, block);
      stb_compress_dxt_block(block + 8, texels, 0, STB_DXT_NORMAL);
      break;
    case TextureFormat::BC4:
      EncodeChannel(texels, 0, block);
      break;
    case TextureFormat::BC5:
      EncodeChannel(texels, 0, block);
      EncodeChannel(texels, 1, block + 8);
      break;
    default:
      break;
  }
}

void AppendRgba8(const MipLevel& level, std::vector<uint8_t>& out) {
  size_t start = out.size();
  out.resize(start + level.rgba.size());
  uint8_t* to = out.data() + start;
  for (size_t i = 0; i < level.rgba.size(); i += 4) {
    to[i] = level.rgba[i + 2];
    to[i + 1] = level.rgba[i + 1];
    to[i + 2] = level.rgba[i];
    to[i + 3] = level.rgba[i + 3];
  }
}

}  // namespace

void EncodeLevel(TextureFormat format, const MipLevel& level, std::vector<uint8_t>& out) {
  if (!IsBlockCompressed(format)) {
    AppendRgba8(level, out);
    return;
  }
  unsigned blockBytes = BytesPerBlockOrPixel(format);
  unsigned blocksWide = (level.width + 3) / 4;
  unsigned blocksHigh = (level.height + 3) / 4;
  size_t start = out.size();
  out.resize(start + static_cast<size_t>(blocksWide) * blocksHigh * blockBytes);
  uint8_t* block = out.data() + start;
  uint8_t texels[64];
  for (unsigned by = 0; by < blocksHigh; ++by) {
    for (unsigned bx = 0; bx < blocksWide; ++bx) {
      FetchBlock(level, bx, by, texels);
      EncodeBlock(format, texels, block);
      block += blockBytes;
    }
  }
}
