// The whole conversion of one source file's bytes into DDS bytes, apart from any host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/TexturePreset.h"

class TilePool;

struct ConvertedTexture {
  std::vector<uint8_t> file;       // the complete file (DDS or KTX2): header and every level
  TextureFormat format = TextureFormat::BC1;  // as written (never Auto)
  unsigned width = 0;              // of the top level
  unsigned height = 0;
  unsigned mipCount = 0;
  unsigned reduce = 0;             // halvings applied
  bool alpha = false;              // the file stores a non-opaque alpha channel
  size_t levelBytes = 0;           // texture memory: every level, without the header
};

/// Decodes `source` (a whole TIFF, PNG, TGA, JPEG, BMP, PSD, HDR or EXR file; `extension` is
/// the file's own, to recognise TGA) and writes it as `preset` says, in its container. The mip filter and the
/// encoders split their work into tiles on `pool` (null: all on the calling thread); the bytes
/// are the same either way. False with `error` set to the reason.
bool ConvertTexture(const std::vector<uint8_t>& source, std::string_view extension,
                    const TexturePreset& preset, ConvertedTexture& texture, std::string& error,
                    TilePool* pool = nullptr);

/// What several sources make together: the six faces of a cube map (+X, -X, +Y, -Y, +Z, -Z),
/// or the layers of a texture array.
enum class TextureSet { Cube, Array };

/// Decodes every one of `sources` (named `names` in errors; `extension` as for ConvertTexture)
/// and writes them as one cube map or array as `preset` says: each with its own mip chain, in
/// the order given. The sources must share one size (square for a cube). False with `error`
/// set to the reason.
bool ConvertTextureSet(const std::vector<std::vector<uint8_t>>& sources, const std::vector<std::string>& names,
                       std::string_view extension, TextureSet set, const TexturePreset& preset,
                       ConvertedTexture& texture, std::string& error, TilePool* pool = nullptr);

/// The side of the faces of a cube map made from an equirectangular panorama `panoramaWidth`
/// texels wide (`cube=equirect`): the preset's `cubesize`, else a quarter of the width (the
/// faces then keep the panorama's texels per angle at the equator), at least 1.
unsigned EquirectFaceSide(const TexturePreset& preset, unsigned panoramaWidth);

/// The statistics columns for `texture`, tab-separated: width, height, alpha (0 or 1), mips,
/// memory in KB, format, reduce, attached memory in KB (always 0: nothing is attached).
std::string StatisticsInfo(const ConvertedTexture& texture);
