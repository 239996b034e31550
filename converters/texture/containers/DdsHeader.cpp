#include "containers/DdsHeader.h"

#include <array>

namespace {

constexpr uint32_t kFlagCaps = 0x1;
constexpr uint32_t kFlagHeight = 0x2;
constexpr uint32_t kFlagWidth = 0x4;
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagPixelFormat = 0x1000;
constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kFlagLinearSize = 0x80000;

constexpr uint32_t kPixelAlpha = 0x1;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;

constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeAllFaces = 0xfe00;  // cube map, and each of its six faces present
constexpr uint32_t kMiscTextureCube = 0x4;

constexpr uint32_t FourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

uint32_t FourCCOf(TextureFormat format) {
  switch (format) {
    case TextureFormat::BC1:
    case TextureFormat::BC1A: return FourCC("DXT1");
    case TextureFormat::BC3: return FourCC("DXT5");
    case TextureFormat::BC4: return FourCC("ATI1");
    case TextureFormat::BC5: return FourCC("ATI2");
    default: return 0;
  }
}

constexpr uint32_t kDimensionTexture2D = 3;

void AppendWord(uint32_t word, std::vector<uint8_t>& out) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

}  // namespace

bool UsesDx10Header(TextureFormat format, const DdsHeaderOptions& options) {
  return options.dx10 || options.arraySize > 1 || format == TextureFormat::BC6H || format == TextureFormat::BC7 ||
         format == TextureFormat::BC6HSigned ||
         format == TextureFormat::RGBA16F;
}

uint32_t DxgiFormatOf(TextureFormat format, bool srgb) {
  switch (format) {
    case TextureFormat::RGBA8: return srgb ? 29 : 28;
    case TextureFormat::BC1:
    case TextureFormat::BC1A: return srgb ? 72 : 71;
    case TextureFormat::BC3: return srgb ? 78 : 77;
    case TextureFormat::BC4: return 80;
    case TextureFormat::BC5: return 83;
    case TextureFormat::BC6H: return 95;
    case TextureFormat::BC6HSigned: return 96;
    case TextureFormat::BC7: return srgb ? 99 : 98;
    case TextureFormat::RGBA16F: return 10;
    default: return 0;
  }
}

void AppendDdsHeader(TextureFormat format, unsigned width, unsigned height, unsigned mipCount,
                     std::vector<uint8_t>& out, const DdsHeaderOptions& options) {
  bool dx10 = UsesDx10Header(format, options);
  // Words of the 124-byte header after the magic: size, flags, height, width, pitch or
  // linear size, depth, mip count, 11 reserved, pixel format (8 words), caps (4), reserved.
  std::array<uint32_t, 31> words{};
  bool compressed = IsBlockCompressed(format);
  words[0] = 124;
  words[1] = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat |
             (compressed ? kFlagLinearSize : kFlagPitch) | (mipCount > 1 ? kFlagMipMapCount : 0);
  words[2] = height;
  words[3] = width;
  words[4] = compressed ? static_cast<uint32_t>(LevelByteSize(format, width, height))
                        : width * BytesPerBlockOrPixel(format);
  words[6] = mipCount;
  uint32_t* pixelFormat = &words[18];
  pixelFormat[0] = 32;
  if (dx10) {
    pixelFormat[1] = kPixelFourCC;
    pixelFormat[2] = FourCC("DX10");
  } else if (compressed) {
    pixelFormat[1] = kPixelFourCC;
    pixelFormat[2] = FourCCOf(format);
  } else {
    pixelFormat[1] = kPixelRgb | kPixelAlpha;
    pixelFormat[3] = 32;
    pixelFormat[4] = 0x00ff0000;
    pixelFormat[5] = 0x0000ff00;
    pixelFormat[6] = 0x000000ff;
    pixelFormat[7] = 0xff000000;
  }
  words[26] = kCapsTexture | (mipCount > 1 ? kCapsComplex | kCapsMipMap : 0) | (options.cube ? kCapsComplex : 0);
  words[27] = options.cube ? kCaps2CubeAllFaces : 0;

  out.insert(out.end(), {'D', 'D', 'S', ' '});
  for (uint32_t word : words) AppendWord(word, out);
  if (!dx10) return;
  // DXGI format, resource dimension, misc flags, array size (of cube maps, for a cube), misc
  // flags 2 (alpha mode unknown).
  for (uint32_t word : {DxgiFormatOf(format, options.srgb), kDimensionTexture2D, options.cube ? kMiscTextureCube : 0u,
                        options.arraySize, 0u}) {
    AppendWord(word, out);
  }
}
