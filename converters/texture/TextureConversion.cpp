#include "TextureConversion.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "DdsHeader.h"
#include "ImageDecoder.h"
#include "LevelEncoder.h"
#include "MipChain.h"

namespace {

TextureFormat ResolveFormat(TextureFormat wanted, bool transparent, SampleType type) {
  if (wanted != TextureFormat::Auto) return wanted;
  if (type == SampleType::Float32) return TextureFormat::BC6H;
  return transparent ? TextureFormat::BC3 : TextureFormat::BC1;
}

bool StoresAlpha(TextureFormat format) {
  return format == TextureFormat::RGBA8 || format == TextureFormat::BC3 || format == TextureFormat::BC7 ||
         format == TextureFormat::RGBA16F;
}

}  // namespace

bool ConvertTexture(const std::vector<uint8_t>& source, std::string_view extension,
                    const TexturePreset& preset, ConvertedTexture& texture, std::string& error,
                    TilePool* pool) {
  SourceImage image;
  if (!DecodeSourceImage(source, extension, image, error)) return false;
  bool transparent = image.HasTransparency();
  texture.format = ResolveFormat(preset.format, transparent, image.type);
  texture.alpha = transparent && StoresAlpha(texture.format);

  MipSettings settings{preset.mipmaps, preset.srgb, preset.normalMap, preset.reduce, preset.alphaTest, preset.premultiply};
  texture.reduce = std::min(preset.reduce, MaxHalvings(image.width, image.height));
  std::vector<MipLevel> levels = BuildMipChain(std::move(image), settings, pool);
  texture.width = levels.front().width;
  texture.height = levels.front().height;
  texture.mipCount = static_cast<unsigned>(levels.size());

  texture.levelBytes = 0;
  for (const MipLevel& level : levels) texture.levelBytes += LevelByteSize(texture.format, level.width, level.height);
  texture.dds.clear();
  texture.dds.reserve(kDdsHeaderBytes + kDdsDx10HeaderBytes + texture.levelBytes);
  // Normal maps are not colour, whatever their preset's srgb says.
  bool srgb = preset.srgb && !preset.normalMap;
  DdsHeaderOptions header{preset.dx10, srgb};
  AppendDdsHeader(texture.format, texture.width, texture.height, texture.mipCount, texture.dds, header);
  EncodeSettings encoding{texture.format, preset.quality, srgb, UsesDx10Header(texture.format, header)};
  EncodeLevels(encoding, levels, pool, texture.dds);
  return true;
}

std::string StatisticsInfo(const ConvertedTexture& texture) {
  char text[160];
  std::snprintf(text, sizeof text, "%u\t%u\t%d\t%u\t%zu\t%s\t%u\t%u", texture.width, texture.height,
                texture.alpha ? 1 : 0, texture.mipCount, (texture.levelBytes + 1023) / 1024,
                TextureFormatName(texture.format), texture.reduce, 0u);
  return text;
}
