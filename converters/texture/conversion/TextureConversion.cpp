#include "conversion/TextureConversion.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "containers/DdsHeader.h"
#include "containers/Ktx2File.h"
#include "sources/ImageDecoder.h"
#include "encoders/LevelEncoder.h"
#include "mips/EquirectCube.h"
#include "mips/MipChain.h"
#include "conversion/StreamedTopLevel.h"

namespace {

TextureFormat ResolveFormat(TextureFormat wanted, bool transparent, SampleType type) {
  if (wanted != TextureFormat::Auto) return wanted;
  if (type == SampleType::Float32) return TextureFormat::BC6H;
  return transparent ? TextureFormat::BC3 : TextureFormat::BC1;
}

bool HasNegativeColour(const SourceImage& image) {
  if (image.type != SampleType::Float32) return false;
  for (size_t i = 0; i < image.rgbaf.size(); i += 4) {
    if (image.rgbaf[i] < 0.0f || image.rgbaf[i + 1] < 0.0f || image.rgbaf[i + 2] < 0.0f) return true;
  }
  return false;
}

// BC6H as the preset's `signed` asks: signed when the source has a negative value for `auto`.
TextureFormat ResolveSign(TextureFormat format, Bc6hSign sign, bool negative) {
  if (format != TextureFormat::BC6H) return format;
  return sign == Bc6hSign::Signed || (sign == Bc6hSign::Auto && negative) ? TextureFormat::BC6HSigned : format;
}

// The format known before the source is decoded; Auto when it depends on the pixels.
TextureFormat FormatBeforeDecoding(const TexturePreset& preset) {
  if (preset.format == TextureFormat::BC6H && preset.bc6hSign == Bc6hSign::Auto) return TextureFormat::Auto;
  return ResolveSign(preset.format, preset.bc6hSign, false);
}

bool StoresAlpha(TextureFormat format) {
  return format == TextureFormat::RGBA8 || format == TextureFormat::BC3 || format == TextureFormat::BC7 ||
         format == TextureFormat::RGBA16F || format == TextureFormat::BC1A;
}

void EncodeTextureSet(std::vector<SourceImage>&& images, bool cube, const TexturePreset& preset, ConvertedTexture& texture,
                      TilePool* pool);

}  // namespace

bool ConvertTexture(const std::vector<uint8_t>& source, std::string_view extension,
                    const TexturePreset& preset, ConvertedTexture& texture, std::string& error,
                    TilePool* pool) {
  // Normal maps are not colour, whatever their preset's srgb says.
  bool srgb = preset.srgb && !preset.normalMap;
  bool ktx2 = preset.container == TextureContainer::Ktx2;
  // KTX2 stores RGBA8 as R, G, B, A, as the DX10 header does: the levels are encoded so and
  // then moved from the DDS layout into the KTX2 one.
  DdsHeaderOptions header{preset.dx10 || ktx2, srgb};
  auto startFile = [&](TextureFormat format, unsigned width, unsigned height, unsigned mipCount, size_t levelBytes) {
    texture.file.clear();
    texture.file.reserve(kDdsHeaderBytes + kDdsDx10HeaderBytes + levelBytes);
    AppendDdsHeader(format, width, height, mipCount, texture.file, header);
  };

  MipSettings settings{preset.mipmaps,   preset.srgb,        preset.normalMap, preset.reduce,
                       preset.alphaTest, preset.premultiply, preset.mipFilter, preset.wrap};
  SourceImage image;
  // With a known format and a top level that is the source itself, the top level (three
  // quarters of the work) is encoded on the pool while the rest of the source is decoded.
  std::unique_ptr<StreamedTopLevel> streamed;
  const TextureFormat known = FormatBeforeDecoding(preset);
  if (pool != nullptr && pool->Workers() > 0 && known != TextureFormat::Auto && TopLevelIsSource(settings) &&
      !preset.equirect) {
    EncodeSettings encoding{known, preset.quality, srgb, UsesDx10Header(known, header), preset.rdo};
    streamed = std::make_unique<StreamedTopLevel>(encoding, pool, [&](unsigned width, unsigned height) {
      unsigned mipCount = preset.mipmaps ? MaxHalvings(width, height) + 1 : 1;
      size_t levelBytes = 0;
      for (unsigned level = 0, w = width, h = height; level < mipCount; ++level, w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
        levelBytes += LevelByteSize(known, w, h);
      }
      startFile(known, width, height, mipCount, levelBytes);
      size_t top = texture.file.size();
      texture.file.resize(top + LevelByteSize(known, width, height));
      return texture.file.data() + top;
    });
  }
  if (!DecodeSourceImage(source, extension, image, error, streamed.get())) return false;
  bool topEncoded = streamed != nullptr && streamed->Finish();
  if (preset.equirect) {
    std::vector<SourceImage> faces = CubeFacesFromEquirect(image, EquirectFaceSide(preset, image.width), settings, pool);
    image = SourceImage();
    EncodeTextureSet(std::move(faces), true, preset, texture, pool);
    return true;
  }

  bool transparent = image.HasTransparency();
  texture.format = ResolveSign(ResolveFormat(preset.format, transparent, image.type), preset.bc6hSign, HasNegativeColour(image));
  texture.alpha = transparent && StoresAlpha(texture.format);

  texture.reduce = std::min(preset.reduce, MaxHalvings(image.width, image.height));
  std::vector<MipLevel> levels = BuildMipChain(std::move(image), settings, pool);
  texture.width = levels.front().width;
  texture.height = levels.front().height;
  texture.mipCount = static_cast<unsigned>(levels.size());

  texture.levelBytes = 0;
  for (const MipLevel& level : levels) texture.levelBytes += LevelByteSize(texture.format, level.width, level.height);
  if (!topEncoded) startFile(texture.format, texture.width, texture.height, texture.mipCount, texture.levelBytes);
  EncodeSettings encoding{texture.format, preset.quality, srgb, UsesDx10Header(texture.format, header), preset.rdo};
  EncodeLevels(encoding, levels, pool, texture.file, topEncoded ? 1 : 0);
  if (ktx2) {
    size_t headerBytes = kDdsHeaderBytes + (UsesDx10Header(texture.format, header) ? kDdsDx10HeaderBytes : 0);
    Ktx2Shape shape{texture.format, srgb, preset.premultiply, texture.width, texture.height, 0, 1, texture.mipCount};
    texture.file = WriteKtx2(shape, texture.file.data() + headerBytes, texture.file.size() - headerBytes);
  }
  return true;
}

namespace {

// The decoded members of a cube map or array, written as one: each with its own mip chain (a
// cube map's faces filtered across their edges), one after another.
void EncodeTextureSet(std::vector<SourceImage>&& images, bool cube, const TexturePreset& preset, ConvertedTexture& texture,
                      TilePool* pool) {
  bool srgb = preset.srgb && !preset.normalMap;
  bool ktx2 = preset.container == TextureContainer::Ktx2;
  unsigned count = static_cast<unsigned>(images.size());
  DdsHeaderOptions header{preset.dx10 || ktx2, srgb, cube, cube ? 1u : count};
  MipSettings settings{preset.mipmaps,   preset.srgb,        preset.normalMap, preset.reduce,
                       preset.alphaTest, preset.premultiply, preset.mipFilter, preset.wrap};
  bool transparent = false;
  bool floating = false;
  bool negative = false;
  for (const SourceImage& image : images) {
    transparent = transparent || image.HasTransparency();
    floating = floating || image.type == SampleType::Float32;
    negative = negative || HasNegativeColour(image);
  }
  texture.format = ResolveSign(ResolveFormat(preset.format, transparent, floating ? SampleType::Float32 : SampleType::UInt8),
                               preset.bc6hSign, negative);
  texture.alpha = transparent && StoresAlpha(texture.format);
  texture.reduce = std::min(preset.reduce, MaxHalvings(images.front().width, images.front().height));
  std::vector<std::vector<MipLevel>> chains;
  if (cube) {
    chains = BuildCubeMipChains(std::move(images), settings, pool);
  } else {
    for (SourceImage& image : images) chains.push_back(BuildMipChain(std::move(image), settings, pool));
  }
  texture.width = chains.front().front().width;
  texture.height = chains.front().front().height;
  texture.mipCount = static_cast<unsigned>(chains.front().size());
  texture.levelBytes = 0;
  for (const MipLevel& level : chains.front()) texture.levelBytes += LevelByteSize(texture.format, level.width, level.height);
  texture.levelBytes *= count;
  texture.file.clear();
  texture.file.reserve(kDdsHeaderBytes + kDdsDx10HeaderBytes + texture.levelBytes);
  AppendDdsHeader(texture.format, texture.width, texture.height, texture.mipCount, texture.file, header);
  EncodeSettings encoding{texture.format, preset.quality, srgb, UsesDx10Header(texture.format, header), preset.rdo};
  // Each image with its whole chain, one after another: the DDS order of faces and layers.
  for (const std::vector<MipLevel>& chain : chains) EncodeLevels(encoding, chain, pool, texture.file);
  if (ktx2) {
    size_t headerBytes = kDdsHeaderBytes + (UsesDx10Header(texture.format, header) ? kDdsDx10HeaderBytes : 0);
    Ktx2Shape shape{texture.format, srgb, preset.premultiply, texture.width, texture.height, cube ? 0u : count,
                    cube ? 6u : 1u, texture.mipCount};
    texture.file = WriteKtx2(shape, texture.file.data() + headerBytes, texture.file.size() - headerBytes);
  }
}

}  // namespace

bool ConvertTextureSet(const std::vector<std::vector<uint8_t>>& sources, const std::vector<std::string>& names,
                       std::string_view extension, TextureSet set, const TexturePreset& preset,
                       ConvertedTexture& texture, std::string& error, TilePool* pool) {
  bool cube = set == TextureSet::Cube;
  std::vector<SourceImage> images(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!DecodeSourceImage(sources[i], extension, images[i], error)) {
      error = names[i] + ": " + error;
      return false;
    }
    const SourceImage& first = images.front();
    if (images[i].width != first.width || images[i].height != first.height) {
      error = names[i] + " is " + std::to_string(images[i].width) + "x" + std::to_string(images[i].height) + ", " +
              names.front() + " " + std::to_string(first.width) + "x" + std::to_string(first.height) +
              " (the images of a " + (cube ? "cube map" : "texture array") + " share one size)";
      return false;
    }
    if (cube && first.width != first.height) {
      error = names[i] + " is " + std::to_string(first.width) + "x" + std::to_string(first.height) +
              " (the faces of a cube map are square)";
      return false;
    }
  }
  EncodeTextureSet(std::move(images), cube, preset, texture, pool);
  return true;
}

unsigned EquirectFaceSide(const TexturePreset& preset, unsigned panoramaWidth) {
  return preset.cubeSize > 0 ? preset.cubeSize : std::max(1u, panoramaWidth / 4);
}

std::string StatisticsInfo(const ConvertedTexture& texture) {
  char text[160];
  std::snprintf(text, sizeof text, "%u\t%u\t%d\t%u\t%zu\t%s\t%u\t%u", texture.width, texture.height,
                texture.alpha ? 1 : 0, texture.mipCount, (texture.levelBytes + 1023) / 1024,
                TextureFormatName(texture.format), texture.reduce, 0u);
  return text;
}
