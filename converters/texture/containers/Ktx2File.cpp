#include "containers/Ktx2File.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

namespace {

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void Put64(std::vector<uint8_t>& out, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void Append32(std::vector<uint8_t>& out, uint32_t value) {
  out.resize(out.size() + 4);
  Put32(out, out.size() - 4, value);
}

// Values of the Khronos data format descriptor (version 1.3) for the basic descriptor block.
constexpr uint32_t kModelRgbsda = 1;
constexpr uint32_t kModelBc1a = 128;
constexpr uint32_t kModelBc3 = 130;
constexpr uint32_t kModelBc4 = 131;
constexpr uint32_t kModelBc5 = 132;
constexpr uint32_t kModelBc6h = 133;
constexpr uint32_t kModelBc7 = 134;
constexpr uint32_t kPrimariesBt709 = 1;
constexpr uint32_t kTransferLinear = 1;
constexpr uint32_t kTransferSrgb = 2;
constexpr uint32_t kFlagPremultiplied = 1;
constexpr uint8_t kChannelAlpha = 15;
constexpr uint8_t kQualifierLinear = 0x10;
constexpr uint8_t kQualifierSigned = 0x40;
constexpr uint8_t kQualifierFloat = 0x80;
constexpr uint32_t kFloatOne = 0x3f800000;       // 1.0f
constexpr uint32_t kFloatMinusOne = 0xbf800000;  // -1.0f

struct Sample {
  unsigned bitOffset;
  unsigned bitLength;
  uint8_t channel;  // with its qualifiers
  uint32_t lower;
  uint32_t upper;
};

}  // namespace

uint32_t VkFormatOf(TextureFormat format, bool srgb) {
  switch (format) {
    case TextureFormat::RGBA8: return srgb ? 43 : 37;   // R8G8B8A8_SRGB / _UNORM
    case TextureFormat::BC1: return srgb ? 132 : 131;   // BC1_RGB_SRGB_BLOCK / _UNORM_BLOCK
    case TextureFormat::BC1A: return srgb ? 134 : 133;  // BC1_RGBA_SRGB_BLOCK / _UNORM_BLOCK
    case TextureFormat::BC3: return srgb ? 138 : 137;   // BC3_SRGB_BLOCK / _UNORM_BLOCK
    case TextureFormat::BC4: return 139;                // BC4_UNORM_BLOCK
    case TextureFormat::BC5: return 141;                // BC5_UNORM_BLOCK
    case TextureFormat::BC6H: return 143;               // BC6H_UFLOAT_BLOCK
    case TextureFormat::BC6HSigned: return 144;         // BC6H_SFLOAT_BLOCK
    case TextureFormat::BC7: return srgb ? 146 : 145;   // BC7_SRGB_BLOCK / _UNORM_BLOCK
    case TextureFormat::RGBA16F: return 97;             // R16G16B16A16_SFLOAT
    default: return 0;
  }
}

std::vector<uint8_t> DataFormatDescriptor(const Ktx2Shape& shape) {
  const bool srgb = shape.srgb && VkFormatOf(shape.format, true) != VkFormatOf(shape.format, false);
  // Alpha is never sRGB-encoded: in an sRGB format its sample says it is linear.
  const uint8_t alpha = static_cast<uint8_t>(kChannelAlpha | (srgb ? kQualifierLinear : 0));
  constexpr uint32_t kAll = 0xffffffffu;
  uint32_t model = kModelRgbsda;
  std::vector<Sample> samples;
  switch (shape.format) {
    case TextureFormat::RGBA8:
      samples = {{0, 8, 0, 0, 255}, {8, 8, 1, 0, 255}, {16, 8, 2, 0, 255}, {24, 8, alpha, 0, 255}};
      break;
    case TextureFormat::RGBA16F: {
      const uint8_t half = kQualifierFloat | kQualifierSigned;
      samples = {{0, 16, static_cast<uint8_t>(half | 0), kFloatMinusOne, kFloatOne},
                 {16, 16, static_cast<uint8_t>(half | 1), kFloatMinusOne, kFloatOne},
                 {32, 16, static_cast<uint8_t>(half | 2), kFloatMinusOne, kFloatOne},
                 {48, 16, static_cast<uint8_t>(half | kChannelAlpha), kFloatMinusOne, kFloatOne}};
      break;
    }
    case TextureFormat::BC1:
      model = kModelBc1a;
      samples = {{0, 64, 0, 0, kAll}};
      break;
    case TextureFormat::BC1A:
      model = kModelBc1a;
      samples = {{0, 64, kChannelAlpha, 0, kAll}};  // the channel that says the block may hold alpha
      break;
    case TextureFormat::BC3:
      model = kModelBc3;
      samples = {{0, 64, alpha, 0, kAll}, {64, 64, 0, 0, kAll}};
      break;
    case TextureFormat::BC4:
      model = kModelBc4;
      samples = {{0, 64, 0, 0, kAll}};
      break;
    case TextureFormat::BC5:
      model = kModelBc5;
      samples = {{0, 64, 0, 0, kAll}, {64, 64, 1, 0, kAll}};
      break;
    case TextureFormat::BC6H:
      model = kModelBc6h;
      samples = {{0, 128, kQualifierFloat, 0, kFloatOne}};
      break;
    case TextureFormat::BC6HSigned:
      model = kModelBc6h;
      samples = {{0, 128, kQualifierFloat | kQualifierSigned, kFloatMinusOne, kFloatOne}};
      break;
    case TextureFormat::BC7:
      model = kModelBc7;
      samples = {{0, 128, 0, 0, kAll}};
      break;
    default: break;
  }
  const bool compressed = IsBlockCompressed(shape.format);
  const uint32_t blockSize = 24 + 16 * static_cast<uint32_t>(samples.size());
  std::vector<uint8_t> out;
  Append32(out, 4 + blockSize);  // the descriptor's total size
  Append32(out, 0);              // vendor 0 (Khronos), descriptor type 0 (basic)
  Append32(out, 2u | blockSize << 16);  // version 2 (that of data format 1.3)
  Append32(out, model | kPrimariesBt709 << 8 | (srgb ? kTransferSrgb : kTransferLinear) << 16 |
                    (shape.premultiplied ? kFlagPremultiplied : 0u) << 24);
  Append32(out, compressed ? 3u | 3u << 8 : 0u);  // texel block dimensions, each less one
  Append32(out, BytesPerBlockOrPixel(shape.format));  // bytes of plane 0; planes 1 to 7: none
  Append32(out, 0);
  for (const Sample& sample : samples) {
    Append32(out, sample.bitOffset | (sample.bitLength - 1) << 16 | static_cast<uint32_t>(sample.channel) << 24);
    Append32(out, 0);  // sample position 0, 0, 0, 0
    Append32(out, sample.lower);
    Append32(out, sample.upper);
  }
  return out;
}

std::vector<uint8_t> WriteKtx2(const Ktx2Shape& shape, const uint8_t* data, size_t size) {
  const unsigned elements = std::max(1u, shape.layers) * shape.faces;
  std::vector<size_t> levelBytes(shape.mipCount);  // of one element's face
  std::vector<size_t> mipOffset(shape.mipCount);   // within one face's chain in DDS order
  size_t chain = 0;
  for (unsigned level = 0; level < shape.mipCount; ++level) {
    levelBytes[level] = LevelByteSize(shape.format, std::max(1u, shape.width >> level), std::max(1u, shape.height >> level));
    mipOffset[level] = chain;
    chain += levelBytes[level];
  }

  std::vector<uint8_t> dfd = DataFormatDescriptor(shape);
  static constexpr std::string_view kWriterKey = "KTXwriter";
  static constexpr std::string_view kWriter = "rc texture converter";
  const uint32_t keyValueLength = static_cast<uint32_t>(kWriterKey.size() + 1 + kWriter.size() + 1);
  const size_t levelIndex = 80;
  const size_t dfdOffset = levelIndex + 24 * static_cast<size_t>(shape.mipCount);
  const size_t kvdOffset = dfdOffset + dfd.size();
  const size_t kvdLength = 4 + (keyValueLength + 3) / 4 * 4;
  const size_t alignment = std::lcm<size_t>(BytesPerBlockOrPixel(shape.format), 4);

  std::vector<uint8_t> out(kvdOffset + kvdLength, 0);
  std::memcpy(out.data(), kKtx2Identifier, sizeof kKtx2Identifier);
  const uint32_t header[] = {VkFormatOf(shape.format, shape.srgb),
                             shape.format == TextureFormat::RGBA16F ? 2u : 1u,  // type size: of a half float, else 1
                             shape.width, shape.height, 0u, shape.layers, shape.faces, shape.mipCount,
                             0u};  // depth 0 (not a volume), supercompression 0 (none)
  for (size_t i = 0; i < std::size(header); ++i) Put32(out, 12 + 4 * i, header[i]);
  Put32(out, 48, static_cast<uint32_t>(dfdOffset));
  Put32(out, 52, static_cast<uint32_t>(dfd.size()));
  Put32(out, 56, static_cast<uint32_t>(kvdOffset));
  Put32(out, 60, static_cast<uint32_t>(kvdLength));
  // Supercompression global data: none (offset and length 0).
  std::copy(dfd.begin(), dfd.end(), out.begin() + static_cast<std::ptrdiff_t>(dfdOffset));
  Put32(out, kvdOffset, keyValueLength);
  std::memcpy(&out[kvdOffset + 4], kWriterKey.data(), kWriterKey.size());
  std::memcpy(&out[kvdOffset + 4 + kWriterKey.size() + 1], kWriter.data(), kWriter.size());

  // The levels, smallest first, so a reader can stream the small ones before the large.
  size_t total = out.size();
  for (unsigned level = 0; level < shape.mipCount; ++level) total += levelBytes[level] * elements + alignment;
  out.reserve(total);
  for (unsigned level = shape.mipCount; level-- > 0;) {
    out.resize((out.size() + alignment - 1) / alignment * alignment, 0);
    const size_t start = out.size();
    for (unsigned element = 0; element < elements; ++element) {
      const size_t from = element * chain + mipOffset[level];
      if (from + levelBytes[level] <= size) out.insert(out.end(), data + from, data + from + levelBytes[level]);
      else out.resize(out.size() + levelBytes[level], 0);
    }
    const size_t length = out.size() - start;
    Put64(out, levelIndex + 24 * level, start);
    Put64(out, levelIndex + 24 * level + 8, length);
    Put64(out, levelIndex + 24 * level + 16, length);
  }
  return out;
}
