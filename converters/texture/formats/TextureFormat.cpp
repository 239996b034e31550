#include "formats/TextureFormat.h"

#include <array>
#include <cstddef>

#include "base/AsciiCase.h"

namespace {

struct FormatName {
  TextureFormat format;
  const char* name;
};

constexpr std::array<FormatName, 11> kFormatNames = {{
    {TextureFormat::Auto, "auto"},
    {TextureFormat::RGBA8, "RGBA8"},
    {TextureFormat::BC1, "BC1"},
    {TextureFormat::BC3, "BC3"},
    {TextureFormat::BC4, "BC4"},
    {TextureFormat::BC5, "BC5"},
    {TextureFormat::BC6H, "BC6H"},
    {TextureFormat::BC7, "BC7"},
    {TextureFormat::RGBA16F, "RGBA16F"},
    {TextureFormat::BC1A, "BC1A"},
    {TextureFormat::BC6HSigned, "BC6H_SF16"},
}};

}  // namespace

std::optional<TextureFormat> ParseTextureFormat(std::string_view name) {
  for (const FormatName& entry : kFormatNames) {
    if (EqualNoCase(name, entry.name) && entry.format != TextureFormat::BC6HSigned) return entry.format;
  }
  return std::nullopt;
}

std::optional<EncodeQuality> ParseEncodeQuality(std::string_view name) {
  if (EqualNoCase(name, "fast")) return EncodeQuality::Fast;
  if (EqualNoCase(name, "thorough")) return EncodeQuality::Thorough;
  return std::nullopt;
}

const char* TextureFormatName(TextureFormat format) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.format == format) return entry.name;
  }
  return "?";
}

bool IsBlockCompressed(TextureFormat format) {
  return format != TextureFormat::RGBA8 && format != TextureFormat::RGBA16F && format != TextureFormat::Auto;
}

bool IsFloatFormat(TextureFormat format) {
  return format == TextureFormat::BC6H || format == TextureFormat::BC6HSigned || format == TextureFormat::RGBA16F;
}

unsigned BytesPerBlockOrPixel(TextureFormat format) {
  switch (format) {
    case TextureFormat::BC1:
    case TextureFormat::BC1A:
    case TextureFormat::BC4:
    case TextureFormat::RGBA16F:
      return 8;
    case TextureFormat::BC3:
    case TextureFormat::BC5:
    case TextureFormat::BC6H:
    case TextureFormat::BC6HSigned:
    case TextureFormat::BC7:
      return 16;
    default:
      return 4;
  }
}

size_t LevelByteSize(TextureFormat format, unsigned width, unsigned height) {
  if (!IsBlockCompressed(format)) return static_cast<size_t>(width) * height * BytesPerBlockOrPixel(format);
  size_t blocksWide = (width + 3) / 4;
  size_t blocksHigh = (height + 3) / 4;
  return blocksWide * blocksHigh * BytesPerBlockOrPixel(format);
}
