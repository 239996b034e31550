// Turns mip levels into the bytes a DDS file stores for them.
#pragma once

#include <cstdint>
#include <vector>

#include "mips/MipChain.h"
#include "formats/TextureFormat.h"

class TilePool;

struct EncodeSettings {
  TextureFormat format = TextureFormat::BC1;  // never Auto
  EncodeQuality quality = EncodeQuality::Fast;
  bool srgb = false;       // colour is sRGB-encoded (float levels are encoded so for 8-bit formats)
  bool rgbaOrder = false;  // RGBA8 stored R, G, B, A (DX10 header) instead of B, G, R, A
  float rdo = 0.0f;        // > 0: rate-distortion lambda (RdoPass) for the formats it supports
};

/// The texels of a level or a source image without owning them (a source's rows can be
/// encoded while later rows are still being decoded into the same buffer).
struct LevelView {
  unsigned width = 0;
  unsigned height = 0;
  SampleType type = SampleType::UInt8;
  const uint8_t* rgba = nullptr;
  const uint16_t* rgba16 = nullptr;
  const float* rgbaf = nullptr;
};

LevelView ViewOf(const MipLevel& level);
LevelView ViewOf(const SourceImage& image);

/// Rows of 4x4 blocks of `level` (for RGBA8 and RGBA16F, groups of four texel rows).
unsigned BlockRows(const MipLevel& level);
unsigned BlockRows(const LevelView& level);

/// Block rows of a level `width` texels wide that EncodeLevels encodes as one tile.
unsigned RowsPerTile(unsigned width);

/// Encodes block rows [firstRow, firstRow + rowCount) of `level` into `levelOut`, the start of
/// the level's bytes, at their fixed offsets. RGBA8 as bytes B, G, R, A (or R, G, B, A);
/// RGBA16F as four half floats R, G, B, A; BC1 and the colour half of BC3 through stb_dxt
/// (`Fast`) or the own cluster fit (`Thorough`, Bc1ClusterFit); BC3's alpha half, BC4 (from red) and BC5
/// (from red and green) through the own BC4 block encoder; BC6H and BC7 through the own
/// encoders. 16-bit and float levels are rounded to 8 bits per texel for the 8-bit formats;
/// 8-bit and 16-bit levels are decoded to linear light (when sRGB) for the float formats.
/// Blocks that reach past the edge repeat the edge texels. Reads only the texel rows of the
/// block rows it encodes. With `rdo`, the blocks of the call are one RdoPass run (callers
/// encode in tiles of RowsPerTile rows, so the bytes do not depend on who encodes which tile).
void EncodeLevelRows(const EncodeSettings& settings, const LevelView& level, unsigned firstRow, unsigned rowCount,
                     uint8_t* levelOut);
void EncodeLevelRows(const EncodeSettings& settings, const MipLevel& level, unsigned firstRow, unsigned rowCount,
                     uint8_t* levelOut);

/// Appends levels [firstLevel, end) in `settings.format` to `out`, in tiles of block rows
/// encoded on `pool` (null: on the calling thread). The bytes do not depend on the pool.
void EncodeLevels(const EncodeSettings& settings, const std::vector<MipLevel>& levels, TilePool* pool,
                  std::vector<uint8_t>& out, size_t firstLevel = 0);
