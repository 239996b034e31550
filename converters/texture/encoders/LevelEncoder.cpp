#include "encoders/LevelEncoder.h"

#include <stb/stb_dxt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "encoders/Bc1AlphaEncoder.h"
#include "encoders/Bc1ClusterFit.h"
#include "encoders/Bc4BlockEncoder.h"
#include "encoders/Bc6hBlockEncoder.h"
#include "encoders/Bc7BlockEncoder.h"
#include "encoders/RdoPass.h"
#include "formats/HalfFloat.h"
#include "threads/TilePool.h"

namespace {

uint8_t WordToByte(uint16_t value) { return static_cast<uint8_t>((value * 255u + 32767u) / 65535u); }

uint8_t FloatToByte(float value, bool srgb) {
  float clamped = std::clamp(value, 0.0f, 1.0f);
  if (srgb) clamped = clamped <= 0.0031308f ? clamped * 12.92f : 1.055f * std::pow(clamped, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

float EncodedToLinear(float encoded, bool srgb) {
  if (!srgb) return encoded;
  return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

// Texel (x, y) of `level` as 8-bit RGBA.
void Texel8(const LevelView& level, size_t index, bool srgb, uint8_t out[4]) {
  switch (level.type) {
    case SampleType::UInt8:
      std::memcpy(out, &level.rgba[index * 4], 4);
      break;
    case SampleType::UInt16:
      for (int c = 0; c < 4; ++c) out[c] = WordToByte(level.rgba16[index * 4 + c]);
      break;
    case SampleType::Float32:
      for (int c = 0; c < 3; ++c) out[c] = FloatToByte(level.rgbaf[index * 4 + c], srgb);
      out[3] = FloatToByte(level.rgbaf[index * 4 + 3], false);
      break;
  }
}

// Texel of `level` as linear float RGBA.
void TexelFloat(const LevelView& level, size_t index, bool srgb, float out[4]) {
  switch (level.type) {
    case SampleType::UInt8:
      for (int c = 0; c < 4; ++c) out[c] = EncodedToLinear(level.rgba[index * 4 + c] / 255.0f, srgb && c < 3);
      break;
    case SampleType::UInt16:
      for (int c = 0; c < 4; ++c) out[c] = EncodedToLinear(level.rgba16[index * 4 + c] / 65535.0f, srgb && c < 3);
      break;
    case SampleType::Float32:
      std::memcpy(out, &level.rgbaf[index * 4], 4 * sizeof(float));
      break;
  }
}

size_t TexelIndex(const LevelView& level, unsigned x, unsigned y) {
  return static_cast<size_t>(std::min(y, level.height - 1)) * level.width + std::min(x, level.width - 1);
}

// The 4x4 texels of the block at (blockX, blockY), edge texels repeated past the border.
void FetchBlock(const LevelView& level, unsigned blockX, unsigned blockY, bool srgb, uint8_t texels[64]) {
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 4; ++x) Texel8(level, TexelIndex(level, blockX * 4 + x, blockY * 4 + y), srgb, texels + (y * 4 + x) * 4);
  }
}

void FetchFloatBlock(const LevelView& level, unsigned blockX, unsigned blockY, bool srgb, float texels[48]) {
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 4; ++x) {
      float texel[4];
      TexelFloat(level, TexelIndex(level, blockX * 4 + x, blockY * 4 + y), srgb, texel);
      std::copy_n(texel, 3, texels + (y * 4 + x) * 3);
    }
  }
}

void EncodeChannel(const uint8_t texels[64], int channel, uint8_t* block) {
  uint8_t values[16];
  for (int i = 0; i < 16; ++i) values[i] = texels[i * 4 + channel];
  EncodeBc4Block(values, block);
}

// How much BC3's colour counts a transparent texel beside a visible one: bilinear filtering
// mixes its colour into the visible texel's, so it must stay near the source's; far from any
// visible texel it counts by its alpha alone, so visible colour keeps the precision.
constexpr float kBesideVisibleWeight = 0.0625f;

// The colour weights of BC3's block at (blockX, blockY): by alpha, and at least
// kBesideVisibleWeight for a texel with a visible texel (alpha above 0) among its eight
// neighbours. Neighbours are looked for in the block's own rows only (across its left and right
// edges too), since the rows below may still be decoding while a streamed top level is encoded.
void ColourWeights(const LevelView& level, unsigned blockX, unsigned blockY, bool srgb, const uint8_t texels[64],
                   float weights[16]) {
  uint8_t alpha[4][6] = {};  // the block's rows, one column beyond each side
  for (unsigned y = 0; y < 4; ++y) {
    for (int x = -1; x <= 4; ++x) {
      long column = static_cast<long>(blockX) * 4 + x;
      uint8_t texel[4] = {};
      if (column >= 0) {  // past the right edge: the edge texel, as the block repeats it
        Texel8(level, TexelIndex(level, static_cast<unsigned>(column), blockY * 4 + y), srgb, texel);
      }
      alpha[y][x + 1] = texel[3];
    }
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      float weight = (texels[(y * 4 + x) * 4 + 3] + 1) / 256.0f;
      bool beside = false;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          int row = y + dy;
          if (row >= 0 && row < 4 && (dx != 0 || dy != 0) && alpha[row][x + 1 + dx] > 0) beside = true;
        }
      }
      weights[y * 4 + x] = beside ? std::max(weight, kBesideVisibleWeight) : weight;
    }
  }
}

void EncodeBlock(const EncodeSettings& settings, const uint8_t texels[64], uint8_t* block, const float* colourWeights) {
  bool thorough = settings.quality == EncodeQuality::Thorough;
  switch (settings.format) {
    case TextureFormat::BC1:
      if (thorough) {
        EncodeBc1ClusterFit(texels, false, block);
      } else {
        stb_compress_dxt_block(block, texels, 0, STB_DXT_NORMAL);
      }
      break;
    case TextureFormat::BC1A:
      EncodeBc1AlphaBlock(texels, thorough, block);
      break;
    case TextureFormat::BC3:
      // The alpha half is a BC4 block; the own encoder tries both block modes (stb_dxt only
      // the eight-value one, which cannot hold 0, 128 and 255 exactly together).
      EncodeChannel(texels, 3, block);
      if (thorough) {
        EncodeBc1ClusterFit(texels, colourWeights, block + 8);
      } else {
        stb_compress_dxt_block(block + 8, texels, 0, STB_DXT_NORMAL);
      }
      break;
    case TextureFormat::BC4:
      EncodeChannel(texels, 0, block);
      break;
    case TextureFormat::BC5:
      EncodeChannel(texels, 0, block);
      EncodeChannel(texels, 1, block + 8);
      break;
    case TextureFormat::BC7:
      EncodeBc7Block(texels, settings.quality, block);
      break;
    default:
      break;
  }
}

void EncodeUncompressedRows(const EncodeSettings& settings, const LevelView& level, unsigned firstRow, unsigned rowCount,
                            uint8_t* levelOut) {
  unsigned firstY = firstRow * 4;
  unsigned endY = std::min(level.height, (firstRow + rowCount) * 4);
  size_t first = static_cast<size_t>(firstY) * level.width;
  size_t end = static_cast<size_t>(endY) * level.width;
  if (settings.format == TextureFormat::RGBA16F) {
    for (size_t i = first; i < end; ++i) {
      float texel[4];
      TexelFloat(level, i, settings.srgb, texel);
      for (int c = 0; c < 4; ++c) {
        uint16_t half = FloatToHalf(texel[c]);
        levelOut[i * 8 + c * 2] = static_cast<uint8_t>(half);
        levelOut[i * 8 + c * 2 + 1] = static_cast<uint8_t>(half >> 8);
      }
    }
    return;
  }
  for (size_t i = first; i < end; ++i) {
    uint8_t texel[4] = {};
    Texel8(level, i, settings.srgb, texel);
    uint8_t* to = levelOut + i * 4;
    to[0] = settings.rgbaOrder ? texel[0] : texel[2];
    to[1] = texel[1];
    to[2] = settings.rgbaOrder ? texel[2] : texel[0];
    to[3] = texel[3];
  }
}

// Blocks per tile: enough work that taking a tile costs nothing in comparison.
constexpr unsigned kTileBlocks = 1024;

}  // namespace

LevelView ViewOf(const MipLevel& level) {
  return {level.width, level.height, level.type, level.rgba.data(), level.rgba16.data(), level.rgbaf.data()};
}

LevelView ViewOf(const SourceImage& image) {
  return {image.width, image.height, image.type, image.rgba.data(), image.rgba16.data(), image.rgbaf.data()};
}

unsigned BlockRows(const LevelView& level) { return (level.height + 3) / 4; }

unsigned BlockRows(const MipLevel& level) { return (level.height + 3) / 4; }

unsigned RowsPerTile(unsigned width) { return std::max(1u, kTileBlocks / std::max(1u, (width + 3) / 4)); }

void EncodeLevelRows(const EncodeSettings& settings, const LevelView& level, unsigned firstRow, unsigned rowCount,
                     uint8_t* levelOut) {
  if (!IsBlockCompressed(settings.format)) {
    EncodeUncompressedRows(settings, level, firstRow, rowCount, levelOut);
    return;
  }
  unsigned blockBytes = BytesPerBlockOrPixel(settings.format);
  unsigned blocksWide = (level.width + 3) / 4;
  unsigned endRow = std::min(BlockRows(level), firstRow + rowCount);
  std::optional<RdoPass> rdo;
  if (settings.rdo > 0.0f && RdoPass::Supports(settings.format)) {
    rdo.emplace(settings.format, settings.rdo, levelOut + static_cast<size_t>(firstRow) * blocksWide * blockBytes);
  }
  for (unsigned by = firstRow; by < endRow; ++by) {
    uint8_t* block = levelOut + static_cast<size_t>(by) * blocksWide * blockBytes;
    for (unsigned bx = 0; bx < blocksWide; ++bx, block += blockBytes) {
      if (settings.format == TextureFormat::BC6H || settings.format == TextureFormat::BC6HSigned) {
        float texels[48];
        FetchFloatBlock(level, bx, by, settings.srgb, texels);
        EncodeBc6hBlock(texels, settings.quality, settings.format == TextureFormat::BC6HSigned, block);
        continue;
      }
      uint8_t texels[64];
      FetchBlock(level, bx, by, settings.srgb, texels);
      float weights[16];
      bool weighted = settings.format == TextureFormat::BC3 && (settings.quality == EncodeQuality::Thorough || rdo);
      if (weighted) ColourWeights(level, bx, by, settings.srgb, texels, weights);
      EncodeBlock(settings, texels, block, weights);
      if (rdo) rdo->Improve(texels, weighted ? weights : nullptr, block);
    }
  }
}

void EncodeLevelRows(const EncodeSettings& settings, const MipLevel& level, unsigned firstRow, unsigned rowCount,
                     uint8_t* levelOut) {
  EncodeLevelRows(settings, ViewOf(level), firstRow, rowCount, levelOut);
}

void EncodeLevels(const EncodeSettings& settings, const std::vector<MipLevel>& levels, TilePool* pool,
                  std::vector<uint8_t>& out, size_t firstLevel) {
  struct Tile {
    size_t level;
    unsigned firstRow;
    unsigned rowCount;
  };
  std::vector<Tile> tiles;
  std::vector<size_t> offsets(levels.size());
  size_t total = out.size();
  for (size_t i = firstLevel; i < levels.size(); ++i) {
    const MipLevel& level = levels[i];
    offsets[i] = total;
    total += LevelByteSize(settings.format, level.width, level.height);
    unsigned rowsPerTile = RowsPerTile(level.width);
    for (unsigned row = 0; row < BlockRows(level); row += rowsPerTile) tiles.push_back({i, row, rowsPerTile});
  }
  out.resize(total);
  RunTiles(pool, tiles.size(), [&](size_t index) {
    const Tile& tile = tiles[index];
    EncodeLevelRows(settings, levels[tile.level], tile.firstRow, tile.rowCount, out.data() + offsets[tile.level]);
  });
}
