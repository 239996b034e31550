// Rate-distortion optimised block data: smaller under zstd, every block within its error budget,
// the same bytes on any number of threads; and the BC7 encoder's own block reading, which the
// pass relies on, checked against the tests' decoder.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <random>

#include "BcDecoders.h"
#include "DdsReader.h"
#include "TestImages.h"
#include "containers/DdsHeader.h"
#include "encoders/Bc7BlockEncoder.h"
#include "encoders/LevelEncoder.h"
#include "encoders/RdoPass.h"
#include "threads/TilePool.h"

namespace {

size_t ZstdSize(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> packed(ZSTD_compressBound(data.size()));
  size_t size = ZSTD_compress(packed.data(), packed.size(), data.data(), data.size(), 19);
  EXPECT_FALSE(ZSTD_isError(size));
  return size;
}

// The level as a decoder gives it back (BC7 through the tests' BC7 decoder, the others through
// the tests' DDS reader).
RgbaImage Decode(TextureFormat format, unsigned width, unsigned height, const std::vector<uint8_t>& blocks) {
  if (format == TextureFormat::BC7) {
    RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    unsigned wide = (width + 3) / 4;
    for (size_t b = 0; b < blocks.size() / 16; ++b) {
      uint8_t texels[64];
      EXPECT_TRUE(DecodeBc7Block(&blocks[b * 16], texels));
      unsigned bx = static_cast<unsigned>(b % wide), by = static_cast<unsigned>(b / wide);
      for (unsigned i = 0; i < 16; ++i) {
        std::memcpy(&image.rgba[((by * 4 + i / 4) * static_cast<size_t>(width) + bx * 4 + i % 4) * 4], &texels[i * 4], 4);
      }
    }
    return image;
  }
  std::vector<uint8_t> file;
  AppendDdsHeader(format, width, height, 1, file);
  file.insert(file.end(), blocks.begin(), blocks.end());
  DdsTexture texture;
  std::string error;
  EXPECT_TRUE(ReadDds(file, texture, error)) << error;
  return texture.levels.empty() ? RgbaImage{} : texture.levels.front();
}

// Squared error of each 4x4 block over the channels the format stores.
std::vector<double> BlockErrors(TextureFormat format, const RgbaImage& source, const RgbaImage& decoded) {
  int channels = format == TextureFormat::BC4 ? 1 : format == TextureFormat::BC5 ? 2 : format == TextureFormat::BC1 ? 3 : 4;
  unsigned wide = source.width / 4;
  std::vector<double> errors(static_cast<size_t>(wide) * (source.height / 4));
  for (unsigned y = 0; y < source.height; ++y) {
    for (unsigned x = 0; x < source.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        size_t i = (static_cast<size_t>(y) * source.width + x) * 4 + c;
        double d = static_cast<double>(source.rgba[i]) - decoded.rgba[i];
        errors[(y / 4) * wide + x / 4] += d * d;
      }
    }
  }
  return errors;
}


}  // namespace

TEST(RdoPassTest, OutputCompressesSmallerWithinEachBlocksBudgetOnAnyThreadCount) {
  struct Case {
    TextureFormat format;
    EncodeQuality quality;
  };
  const Case cases[] = {{TextureFormat::BC1, EncodeQuality::Thorough}, {TextureFormat::BC1, EncodeQuality::Fast},
                        {TextureFormat::BC3, EncodeQuality::Thorough}, {TextureFormat::BC4, EncodeQuality::Thorough},
                        {TextureFormat::BC5, EncodeQuality::Thorough}, {TextureFormat::BC7, EncodeQuality::Fast}};
  // 256 texels wide: four tiles of 16 block rows, so runs start anew inside the level. Opaque,
  // so BC3's colour weights are all 1 and its errors are plain squared errors.
  RgbaImage image = MakePhotoLike(256, 256, false, 7);
  for (unsigned i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = static_cast<uint8_t>(255 - (i / 4 % 256) / 8);
  MipLevel level;
  level.width = image.width;
  level.height = image.height;
  level.rgba = image.rgba;
  TilePool pool(5);
  const float lambda = 2.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(TextureFormatName(c.format)) + (c.quality == EncodeQuality::Fast ? " fast" : " thorough"));
    std::vector<uint8_t> plain, rdo, rdoThreaded;
    EncodeLevels({c.format, c.quality, false, false}, {level}, nullptr, plain);
    EncodeLevels({c.format, c.quality, false, false, lambda}, {level}, nullptr, rdo);
    EncodeLevels({c.format, c.quality, false, false, lambda}, {level}, &pool, rdoThreaded);
    EXPECT_TRUE(rdo == rdoThreaded);
    ASSERT_EQ(rdo.size(), plain.size());
    EXPECT_LT(ZstdSize(rdo), ZstdSize(plain) * 0.95) << ZstdSize(rdo) << " against " << ZstdSize(plain);
    // A block's error grows by at most lambda x kRdoBitWeight x the bits its own encoding
    // needed (at most 8 a byte) x its samples / 48.
    std::vector<double> before = BlockErrors(c.format, image, Decode(c.format, 256, 256, plain));
    std::vector<double> after = BlockErrors(c.format, image, Decode(c.format, 256, 256, rdo));
    int samples = c.format == TextureFormat::BC4 ? 16 : c.format == TextureFormat::BC5 ? 32 : c.format == TextureFormat::BC1 ? 48 : 64;
    double budget = lambda * kRdoBitWeight * 8.0 * BytesPerBlockOrPixel(c.format) * samples / 48.0;
    size_t changed = 0;
    for (size_t b = 0; b < before.size(); ++b) {
      EXPECT_LE(after[b], before[b] + budget) << "block " << b;
      changed += after[b] != before[b];
    }
    EXPECT_GT(changed, before.size() / 10);
  }
}

TEST(RdoPassTest, OffLeavesTheEncodingAsItWas) {
  RgbaImage image = MakePhotoLike(64, 32, true, 2);
  MipLevel level;
  level.width = image.width;
  level.height = image.height;
  level.rgba = image.rgba;
  for (TextureFormat format : {TextureFormat::BC1, TextureFormat::BC3, TextureFormat::BC7}) {
    std::vector<uint8_t> plain, zero;
    EncodeLevels({format, EncodeQuality::Fast, true, false}, {level}, nullptr, plain);
    EncodeLevels({format, EncodeQuality::Fast, true, false, 0.0f}, {level}, nullptr, zero);
    EXPECT_TRUE(plain == zero);
  }
  EXPECT_FALSE(RdoPass::Supports(TextureFormat::BC6H));
  EXPECT_FALSE(RdoPass::Supports(TextureFormat::RGBA8));
}

TEST(RdoPassTest, Bc7ReadingAndRefitAgreeWithTheDecoder) {
  // Random bit patterns cover every mode, partition, rotation and index selection.
  std::mt19937 random(11);
  RgbaImage image = MakePhotoLike(16, 16, true, 4);
  int improved = 0;
  for (int n = 0; n < 4000; ++n) {
    uint8_t block[16];
    for (uint8_t& byte : block) byte = static_cast<uint8_t>(random());
    uint8_t expected[64], actual[64];
    bool valid = DecodeBc7Block(block, expected);
    ASSERT_EQ(DecodeBc7Texels(block, actual), valid);
    if (!valid) continue;
    ASSERT_EQ(std::memcmp(expected, actual, 64), 0) << "mode bits " << int(block[0]);
    // Refitting to real texels keeps every field but the endpoints and never adds error.
    uint8_t texels[64];
    for (unsigned i = 0; i < 16; ++i) std::memcpy(&texels[i * 4], &image.rgba[((n % 4 * 4 + i / 4) * 16 + n / 4 % 4 * 4 + i % 4) * 4], 4);
    int before = Bc7BlockError(texels, block);
    uint8_t refitted[16];
    std::memcpy(refitted, block, 16);
    int after = RefitBc7Endpoints(texels, refitted);
    ASSERT_LE(after, before);
    ASSERT_EQ(after, Bc7BlockError(texels, refitted));
    improved += after < before;
    uint8_t again[64];
    ASSERT_TRUE(DecodeBc7Block(refitted, again));
    ASSERT_EQ(refitted[0] & -refitted[0] & 0xff, block[0] & -block[0] & 0xff);  // the same mode
  }
  EXPECT_GT(improved, 1000);
}
