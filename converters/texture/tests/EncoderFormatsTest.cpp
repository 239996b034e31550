// The formats beyond the legacy header: DX10 headers, BC7 and BC6H round trips, float
// sources, the tile pool, alpha-test mips and the new preset keys.
#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <stb/stb_dxt.h>

#include "encoders/Bc1ClusterFit.h"
#include "encoders/Bc6hBlockEncoder.h"
#include "encoders/Bc7BlockEncoder.h"
#include "BcDecoders.h"
#include "ConverterRig.h"
#include "containers/DdsHeader.h"
#include "encoders/LevelEncoder.h"
#include "mips/MipChain.h"
#include "plugin/PresetTable.h"
#include "TestImages.h"
#include "TestTempPath.h"
#include "conversion/TextureConversion.h"
#include "threads/TilePool.h"
#include "encoders/VectorLanes.h"

namespace {

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Every block of `image` through `encode`, decoded by `decode`; the PSNR over `channels`.
template <typename Encode, typename Decode>
double BlockRoundTrip(const RgbaImage& image, Encode encode, Decode decode, const std::string& channels) {
  RgbaImage decoded{image.width, image.height, std::vector<uint8_t>(image.rgba.size())};
  for (unsigned by = 0; by < image.height / 4; ++by) {
    for (unsigned bx = 0; bx < image.width / 4; ++bx) {
      uint8_t texels[64], block[16], out[64];
      for (unsigned i = 0; i < 16; ++i) {
        std::memcpy(&texels[i * 4], &image.rgba[((by * 4 + i / 4) * image.width + bx * 4 + i % 4) * 4], 4);
      }
      encode(texels, block);
      EXPECT_TRUE(decode(block, out));
      for (unsigned i = 0; i < 16; ++i) {
        std::memcpy(&decoded.rgba[((by * 4 + i / 4) * image.width + bx * 4 + i % 4) * 4], &out[i * 4], 4);
      }
    }
  }
  return Psnr(image, decoded, channels);
}

bool DecodeBc1(const uint8_t* block, uint8_t out[64]) {
  // Through the DDS reader: one block as a 4x4 BC1 file.
  std::vector<uint8_t> dds;
  AppendDdsHeader(TextureFormat::BC1, 4, 4, 1, dds);
  dds.insert(dds.end(), block, block + 8);
  DdsTexture texture;
  std::string error;
  if (!ReadDds(dds, texture, error)) return false;
  std::memcpy(out, texture.levels[0].rgba.data(), 64);
  return true;
}

}  // namespace

TEST(EncoderFormatsTest, Dx10HeadersFollowTheDxgiLayout) {
  struct Case {
    const char* preset;
    uint32_t dxgiFormat;  // 0: legacy header expected
    const char* legacyFourCC;
    unsigned bytesPerBlockOrTexel;
    bool compressed;
  };
  const Case cases[] = {
      {"[P]\nformat=BC7\n", 99, nullptr, 16, true},
      {"[P]\nformat=BC7\nsrgb=0\n", 98, nullptr, 16, true},
      {"[P]\nformat=BC7\nnormalmap=1\n", 98, nullptr, 16, true},
      {"[P]\nformat=BC6H\n", 95, nullptr, 16, true},
      {"[P]\nformat=RGBA16F\n", 10, nullptr, 8, false},
      {"[P]\nformat=BC1\ndx10=1\n", 72, nullptr, 8, true},
      {"[P]\nformat=BC1\ndx10=1\nsrgb=0\n", 71, nullptr, 8, true},
      {"[P]\nformat=BC3\ndx10=1\n", 78, nullptr, 16, true},
      {"[P]\nformat=RGBA8\ndx10=1\n", 29, nullptr, 4, false},
      {"[P]\nformat=BC4\ndx10=1\n", 80, nullptr, 8, true},
      {"[P]\nformat=BC5\ndx10=1\n", 83, nullptr, 16, true},
      {"[P]\nformat=BC1\n", 0, "DXT1", 8, true},
      {"[P]\nformat=BC3\nsrgb=1\n", 0, "DXT5", 16, true},
      {"[P]\nformat=BC4\n", 0, "ATI1", 8, true},
      {"[P]\nformat=BC5\n", 0, "ATI2", 16, true},
  };
  RgbaImage image = MakePhotoLike(20, 12, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    ConverterRig rig;
    rig.SetPresets(c.preset);
    ASSERT_TRUE(WritePng(rig.SourcePath("a.png"), image));
    ConvertResult result = rig.Convert("a.png", {{"preset", "P"}});
    ASSERT_TRUE(result.ok);
    std::vector<uint8_t> bytes = ReadBytes(result.outputPath);
    ASSERT_GE(bytes.size(), 148u);
    EXPECT_EQ(Word(bytes, 4), 124u);
    EXPECT_EQ(Word(bytes, 12), 12u);
    EXPECT_EQ(Word(bytes, 16), 20u);
    EXPECT_EQ(Word(bytes, 20), c.compressed ? 5u * 3u * c.bytesPerBlockOrTexel : 20u * c.bytesPerBlockOrTexel);
    EXPECT_EQ(Word(bytes, 28), 5u);  // 20x12 down to 1x1
    size_t levelBytes = 0;
    for (unsigned w = 20, h = 12, level = 0; level < 5; ++level, w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
      levelBytes += c.compressed ? ((w + 3) / 4) * ((h + 3) / 4) * c.bytesPerBlockOrTexel : w * h * c.bytesPerBlockOrTexel;
    }
    EXPECT_EQ(Word(bytes, 80), 4u) << "pixel format flags: FourCC";
    if (c.dxgiFormat == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[84]), 4), c.legacyFourCC);
      EXPECT_EQ(bytes.size(), 128 + levelBytes);
      continue;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[84]), 4), "DX10");
    EXPECT_EQ(Word(bytes, 128), c.dxgiFormat);
    EXPECT_EQ(Word(bytes, 132), 3u) << "resource dimension TEXTURE2D";
    EXPECT_EQ(Word(bytes, 136), 0u) << "misc flags";
    EXPECT_EQ(Word(bytes, 140), 1u) << "array size";
    EXPECT_EQ(Word(bytes, 144), 0u) << "misc flags 2";
    EXPECT_EQ(bytes.size(), 148 + levelBytes);
  }
}

TEST(EncoderFormatsTest, Bc7RoundTripsAboveBc1) {
  struct Case {
    bool alpha;
    EncodeQuality quality;
    double minimumPsnr;
  };
  const Case cases[] = {{false, EncodeQuality::Fast, 39.5}, {false, EncodeQuality::Thorough, 40.3},
                        {true, EncodeQuality::Fast, 35.3}, {true, EncodeQuality::Thorough, 36.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.alpha ? "alpha " : "opaque ") + (c.quality == EncodeQuality::Fast ? "fast" : "thorough"));
    RgbaImage image = MakePhotoLike(64, 64, c.alpha, 7);
    double bc7 = BlockRoundTrip(image, [&](const uint8_t* t, uint8_t* b) { EncodeBc7Block(t, c.quality, b); },
                                DecodeBc7Block, c.alpha ? "rgba" : "rgb");
    EXPECT_GE(bc7, c.minimumPsnr);
    if (!c.alpha) {
      double bc1 = BlockRoundTrip(image, [](const uint8_t* t, uint8_t* b) { stb_compress_dxt_block(b, t, 0, STB_DXT_HIGHQUAL); },
                                  DecodeBc1, "rgb");
      EXPECT_GE(bc7, bc1 + 1.0);
    }
  }
  // Blocks of one colour, and of 0/255 extremes, come back exactly in both qualities.
  for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Thorough}) {
    uint8_t texels[64], block[16], out[64];
    for (int i = 0; i < 64; ++i) texels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i / 4 % 2) * 255);
    EncodeBc7Block(texels, quality, block);
    ASSERT_TRUE(DecodeBc7Block(block, out));
    EXPECT_EQ(std::memcmp(texels, out, 64), 0);
  }
}

TEST(EncoderFormatsTest, VectorLanesWriteTheSameBlocksOnEveryProcessor) {
  // The BC1 split search and the BC7 index search run eight lanes wide where the processor has
  // AVX2 and four wide elsewhere; a release build must not change its output with the machine
  // it runs on. Photo-like blocks with alpha, and the same posterised (repeated colours weigh
  // more than one, and BC7 subsets hold equal texels).
  RgbaImage photo = MakePhotoLike(64, 64, true, 11);
  RgbaImage posterised = photo;
  for (size_t i = 0; i < posterised.rgba.size(); ++i) {
    if (i % 4 != 3) posterised.rgba[i] = static_cast<uint8_t>(posterised.rgba[i] / 64 * 64);
  }
  auto encodeAll = [&](const RgbaImage& image) {
    std::vector<uint8_t> out;
    for (unsigned by = 0; by < image.height / 4; ++by) {
      for (unsigned bx = 0; bx < image.width / 4; ++bx) {
        uint8_t texels[64], block[16];
        for (unsigned i = 0; i < 16; ++i) {
          std::memcpy(&texels[i * 4], &image.rgba[((by * 4 + i / 4) * image.width + bx * 4 + i % 4) * 4], 4);
        }
        for (bool weightByAlpha : {false, true}) {
          EncodeBc1ClusterFit(texels, weightByAlpha, block);
          out.insert(out.end(), block, block + 8);
        }
        for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Thorough}) {
          EncodeBc7Block(texels, quality, block);
          out.insert(out.end(), block, block + 16);
        }
      }
    }
    return out;
  };
  for (const RgbaImage* image : {&photo, &posterised}) {
    std::vector<uint8_t> widest = encodeAll(*image);
    wideLanesAllowed = false;
    std::vector<uint8_t> narrow = encodeAll(*image);
    wideLanesAllowed = true;
    ASSERT_EQ(widest.size(), narrow.size());
    EXPECT_TRUE(widest == narrow) << "the four-lane paths wrote other blocks";
  }
}

TEST(EncoderFormatsTest, EveryBc7ModeRoundTrips) {
  struct Case {
    int mode;
    bool alpha;
    double minimumPsnr;
  };
  // Modes 0 to 3 store no alpha, so they are measured on opaque blocks.
  const Case cases[] = {{0, false, 38.9}, {1, false, 39.4}, {2, false, 39.0}, {3, false, 38.8}, {4, true, 37.9},
                        {5, true, 37.8},  {6, true, 34.5},  {6, false, 34.8}, {7, true, 37.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.alpha ? " alpha" : " opaque"));
    RgbaImage image = MakePhotoLike(64, 64, c.alpha, 13);
    int otherModes = 0;
    double psnr = BlockRoundTrip(
        image,
        [&](const uint8_t* t, uint8_t* b) {
          EncodeBc7BlockInModes(t, EncodeQuality::Thorough, 1u << c.mode, b);
          otherModes += (b[0] & ((2 << c.mode) - 1)) != (1 << c.mode) ? 1 : 0;
        },
        DecodeBc7Block, c.alpha ? "rgba" : "rgb");
    EXPECT_EQ(otherModes, 0);
    EXPECT_GE(psnr, c.minimumPsnr);
  }
}

TEST(EncoderFormatsTest, Bc7FlatColoursAreExact) {
  // One colour filling a block comes back exactly, at both qualities, for random colours and
  // the extremes of every channel.
  std::vector<std::array<uint8_t, 4>> colours = {{0, 0, 0, 0}, {255, 255, 255, 255}, {0, 255, 0, 128}, {1, 254, 127, 3}};
  uint32_t state = 12345;
  while (colours.size() < 68) {
    std::array<uint8_t, 4> colour{};
    for (uint8_t& value : colour) value = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    colours.push_back(colour);
  }
  for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Thorough}) {
    int exact = 0;
    for (const auto& colour : colours) {
      uint8_t texels[64], block[16], decoded[64];
      for (int i = 0; i < 16; ++i) std::memcpy(texels + i * 4, colour.data(), 4);
      EncodeBc7Block(texels, quality, block);
      ASSERT_TRUE(DecodeBc7Block(block, decoded));
      exact += std::memcmp(texels, decoded, 64) == 0 ? 1 : 0;
    }
    EXPECT_EQ(exact, static_cast<int>(colours.size())) << (quality == EncodeQuality::Fast ? "fast" : "thorough");
  }
}

TEST(EncoderFormatsTest, Bc6hKeepsHighDynamicRange) {
  struct Case {
    const char* name;
    unsigned modes;
    EncodeQuality quality;
    unsigned expectedModeBits;  // 0: any one-region mode
    double maximumRms;          // relative error
    double maximumWorst;
  };
  // Mode 11's 10-bit endpoints step by about 3 % of a value; the difference modes step finer
  // where a block's range is narrow, as in these ramps.
  const Case cases[] = {
      {"all modes, fast", 0x7800u, EncodeQuality::Fast, 0, 0.0085, 0.05},
      {"all modes, thorough", 0x7800u, EncodeQuality::Thorough, 0, 0.0085, 0.05},
      {"mode 11", 1u << 11, EncodeQuality::Thorough, 0x03, 0.01, 0.06},
      {"mode 12", 1u << 12, EncodeQuality::Thorough, 0x07, 0.0088, 0.05},
      {"mode 13", 1u << 13, EncodeQuality::Thorough, 0x0b, 0.0088, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double worst = 0.0, sumSquares = 0.0;
    int count = 0;
    for (int b = 0; b < 64; ++b) {
      float texels[48];
      // A smooth ramp per block, of a brightness from 1/64 to 256.
      float base = std::exp2(static_cast<float>(b % 16) - 6.0f);
      for (int i = 0; i < 16; ++i) {
        for (int ch = 0; ch < 3; ++ch) texels[i * 3 + ch] = base * (1.0f + 0.05f * static_cast<float>(i) + 0.2f * ch);
      }
      uint8_t block[16];
      uint16_t out[48];
      EncodeBc6hBlockInModes(texels, c.quality, false, c.modes, block);
      if (c.expectedModeBits != 0) {
        EXPECT_EQ(block[0] & 0x1f, c.expectedModeBits);
      }
      ASSERT_TRUE(DecodeBc6hBlock(block, out));
      for (int i = 0; i < 48; ++i) {
        double relative = std::fabs(HalfToFloat(out[i]) - texels[i]) / texels[i];
        worst = std::max(worst, relative);
        sumSquares += relative * relative;
        ++count;
      }
    }
    EXPECT_LT(std::sqrt(sumSquares / count), c.maximumRms);
    EXPECT_LT(worst, c.maximumWorst);
  }
}

TEST(EncoderFormatsTest, OutputDoesNotDependOnThePool) {
  struct Case {
    const char* name;
    TextureFormat format;
    EncodeQuality quality;
    SampleType type;
    bool alphaTest;
  };
  const Case cases[] = {
      {"BC1 thorough", TextureFormat::BC1, EncodeQuality::Thorough, SampleType::UInt8, false},
      {"BC1 fast", TextureFormat::BC1, EncodeQuality::Fast, SampleType::UInt8, false},
      {"BC3 alphatest", TextureFormat::BC3, EncodeQuality::Fast, SampleType::UInt8, true},
      {"BC7 fast", TextureFormat::BC7, EncodeQuality::Fast, SampleType::UInt8, false},
      {"BC7 16-bit", TextureFormat::BC7, EncodeQuality::Fast, SampleType::UInt16, false},
      {"BC6H float", TextureFormat::BC6H, EncodeQuality::Fast, SampleType::Float32, false},
      {"RGBA16F float", TextureFormat::RGBA16F, EncodeQuality::Fast, SampleType::Float32, false},
  };
  TilePool pool(7);
  RgbaImage image = MakePhotoLike(333, 290, true, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](TilePool* tiles) {
      SourceImage source;
      source.width = image.width;
      source.height = image.height;
      source.type = c.type;
      for (uint8_t v : image.rgba) {
        if (c.type == SampleType::UInt8) source.rgba.push_back(v);
        if (c.type == SampleType::UInt16) source.rgba16.push_back(static_cast<uint16_t>(v * 257 + (v & 3)));
        if (c.type == SampleType::Float32) source.rgbaf.push_back(v / 16.0f);
      }
      MipSettings settings;
      settings.alphaTest = c.alphaTest ? 0.5f : 0.0f;
      std::vector<MipLevel> levels = BuildMipChain(std::move(source), settings, tiles);
      for (const MipLevel& level : levels) EXPECT_EQ(level.type, c.type);
      std::vector<uint8_t> out;
      EncodeLevels({c.format, c.quality, true, false}, levels, tiles, out);
      return out;
    };
    std::vector<uint8_t> alone = run(nullptr);
    EXPECT_FALSE(alone.empty());
    EXPECT_TRUE(run(&pool) == alone);
  }
}

TEST(EncoderFormatsTest, FastQualityOfEightBitSourcesIsStbDxt) {
  // The fast path keeps the earlier encoder: every block as stb_dxt's normal mode gives it.
  RgbaImage image = MakePhotoLike(64, 32, false, 5);
  MipLevel level;
  level.width = image.width;
  level.height = image.height;
  level.rgba = image.rgba;
  std::vector<uint8_t> out;
  EncodeLevels({TextureFormat::BC1, EncodeQuality::Fast, true, false}, {level}, nullptr, out);
  ASSERT_EQ(out.size(), 16u * 8u * 8u);
  for (unsigned by = 0; by < 8; ++by) {
    for (unsigned bx = 0; bx < 16; ++bx) {
      uint8_t texels[64], block[8];
      for (unsigned i = 0; i < 16; ++i) std::memcpy(&texels[i * 4], &image.rgba[((by * 4 + i / 4) * 64 + bx * 4 + i % 4) * 4], 4);
      stb_compress_dxt_block(block, texels, 0, STB_DXT_NORMAL);
      EXPECT_EQ(std::memcmp(block, &out[(by * 16 + bx) * 8], 8), 0);
    }
  }
}

TEST(EncoderFormatsTest, AlphaTestKeepsCoverageInEveryMip) {
  // Foliage-like alpha: ragged opaque islands on transparency, which a plain box filter fades.
  RgbaImage image = MakePhotoLike(256, 256, false, 11);
  for (size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i + 3] = image.rgba[i] > 170 ? 255 : 0;
  auto coverages = [&](float alphaTest) {
    SourceImage source;
    source.width = source.height = 256;
    source.rgba = image.rgba;
    MipSettings settings;
    settings.alphaTest = alphaTest;
    std::vector<double> result;
    for (const MipLevel& level : BuildMipChain(std::move(source), settings)) {
      size_t above = 0;
      for (size_t i = 3; i < level.rgba.size(); i += 4) above += level.rgba[i] > 204 ? 1 : 0;  // above 0.8
      result.push_back(static_cast<double>(above) / static_cast<double>(level.rgba.size() / 4));
    }
    return result;
  };
  std::vector<double> kept = coverages(0.8f);
  std::vector<double> plain = coverages(0.0f);
  ASSERT_EQ(kept.size(), 9u);
  // Down to 8x8 (64 texels, steps of 1/64) the share stays that of level 0.
  bool plainDrifts = false;
  for (size_t level = 1; level <= 5; ++level) {
    SCOPED_TRACE(level);
    EXPECT_NEAR(kept[level], kept[0], 1.0 / 64 + 0.01);
    plainDrifts = plainDrifts || std::fabs(plain[level] - plain[0]) > 0.05;
  }
  EXPECT_TRUE(plainDrifts) << "the pattern must fade without alphatest, or this test shows nothing";
}

TEST(EncoderFormatsTest, PremultiplyStoresColourTimesAlpha) {
  SourceImage source;
  source.width = 2;
  source.height = 1;
  source.rgba = {200, 100, 50, 128, 200, 100, 50, 255};
  MipSettings settings;
  settings.srgb = false;
  settings.premultiply = true;
  std::vector<MipLevel> levels = BuildMipChain(std::move(source), settings);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].rgba, (std::vector<uint8_t>{100, 50, 25, 128, 200, 100, 50, 255}));
  // The mip: mean alpha 191.5, colour premultiplied (mean of 100 and 200).
  EXPECT_NEAR(levels[1].rgba[0], 150, 1);
  EXPECT_NEAR(levels[1].rgba[3], 192, 1);
}

TEST(EncoderFormatsTest, PresetKeysForQualityHeadersAndMips) {
  struct Case {
    const char* section;
    const char* error;  // empty: accepted
    EncodeQuality quality;
    bool dx10;
    float alphaTest;
    bool premultiply;
  };
  const Case cases[] = {
      {"format=BC7\n", "", EncodeQuality::Thorough, false, 0.0f, false},
      {"quality=fast\n", "", EncodeQuality::Fast, false, 0.0f, false},
      {"quality=THOROUGH\ndx10=yes\n", "", EncodeQuality::Thorough, true, 0.0f, false},
      {"alphatest=0.5\npremultiply=1\n", "", EncodeQuality::Thorough, false, 0.5f, true},
      {"alphatest=0\n", "", EncodeQuality::Thorough, false, 0.0f, false},
      {"quality=best\n", "preset 'P': key 'quality' has the value 'best' (expected thorough or fast)", {}, false, 0, false},
      {"alphatest=1.5\n", "preset 'P': key 'alphatest' has the value '1.5'", {}, false, 0, false},
      {"alphatest=half\n", "preset 'P': key 'alphatest' has the value 'half'", {}, false, 0, false},
      {"dx10=maybe\n", "preset 'P': key 'dx10' has the value 'maybe' (expected 0 or 1)", {}, false, 0, false},
      {"premultiply=2x\n", "preset 'P': key 'premultiply' has the value '2x'", {}, false, 0, false},
      {"format=bc6h\n", "", EncodeQuality::Thorough, false, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    FakeCfgFile file(std::string("[P]\n") + c.section);
    PresetTable table;
    table.Load(&file);
    TexturePreset preset;
    std::string error;
    bool ok = table.Choose("P", "a", preset, error);
    EXPECT_EQ(ok, *c.error == '\0') << error;
    if (!ok) {
      EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
      continue;
    }
    EXPECT_EQ(preset.quality, c.quality);
    EXPECT_EQ(preset.dx10, c.dx10);
    EXPECT_EQ(preset.alphaTest, c.alphaTest);
    EXPECT_EQ(preset.premultiply, c.premultiply);
  }
}

TEST(EncoderFormatsTest, PillowDecodesEveryBc7ModeAsWeDo) {
  // Each mode alone (its partitions, anchors, p-bits and index layouts), read by a decoder
  // that is not ours: a table or bit order both sides got wrong the same way shows here.
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-pil is not installed";
  for (int mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    RgbaImage image = MakePhotoLike(32, 32, mode >= 4, 17);
    std::vector<uint8_t> dds;
    AppendDdsHeader(TextureFormat::BC7, image.width, image.height, 1, dds);
    size_t header = dds.size();
    for (unsigned by = 0; by < image.height / 4; ++by) {
      for (unsigned bx = 0; bx < image.width / 4; ++bx) {
        uint8_t texels[64], block[16];
        for (unsigned i = 0; i < 16; ++i) {
          std::memcpy(&texels[i * 4], &image.rgba[((by * 4 + i / 4) * image.width + bx * 4 + i % 4) * 4], 4);
        }
        EncodeBc7BlockInModes(texels, EncodeQuality::Thorough, 1u << mode, block);
        ASSERT_EQ(block[0] & ((2u << mode) - 1), 1u << mode);
        dds.insert(dds.end(), block, block + 16);
      }
    }
    std::string path = TestTempPath("bc7_mode.dds"), raw = path + ".rgba";
    WriteBytes(path, dds);
    std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                          "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
                          path + "' '" + raw + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> pillow = ReadBytes(raw);
    std::remove(path.c_str());
    std::remove(raw.c_str());
    ASSERT_EQ(pillow.size(), image.rgba.size());
    std::vector<uint8_t> ours(image.rgba.size());
    for (size_t b = 0; b < (dds.size() - header) / 16; ++b) {
      uint8_t texels[64];
      ASSERT_TRUE(DecodeBc7Block(&dds[header + b * 16], texels));
      unsigned bx = static_cast<unsigned>(b % (image.width / 4)), by = static_cast<unsigned>(b / (image.width / 4));
      for (unsigned i = 0; i < 16; ++i) {
        std::memcpy(&ours[((by * 4 + i / 4) * image.width + bx * 4 + i % 4) * 4], &texels[i * 4], 4);
      }
    }
    EXPECT_TRUE(pillow == ours) << "Pillow reads other texels";
  }
}

TEST(EncoderFormatsTest, PillowReadsOurFilesAsWeDo) {
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-pil is not installed";
  struct Case {
    const char* section;
    bool alpha;
    const char* channels;  // compared
  };
  const Case cases[] = {{"format=BC1\n", false, "rgb"}, {"format=BC3\n", true, "rgba"}, {"format=BC4\nsrgb=0\n", false, "r"},
                        {"format=BC5\nsrgb=0\n", false, "rg"}, {"format=RGBA8\n", true, "rgba"},
                        {"format=RGBA8\ndx10=1\n", true, "rgba"}, {"format=BC7\n", true, "rgba"},
                        {"format=BC6H\n", false, "rgb"}};
  RgbaImage image = MakePhotoLike(64, 40, true, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    ConverterRig rig;
    rig.SetPresets(std::string("[P]\nmipmaps=0\n") + c.section);
    ASSERT_TRUE(WritePng(rig.SourcePath("a.png"), image));
    ConvertResult result = rig.Convert("a.png", {{"preset", "P"}});
    ASSERT_TRUE(result.ok);
    std::string raw = result.outputPath + ".pillow.rgba";
    std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "open(sys.argv[2], 'wb').write(im.convert('RGBA').tobytes())\" '" +
                          result.outputPath + "' '" + raw + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> pillow = ReadBytes(raw);
    ASSERT_EQ(pillow.size(), image.rgba.size());
    std::remove(raw.c_str());
    // Our own decode of the same file.
    std::vector<uint8_t> bytes = ReadBytes(result.outputPath);
    RgbaImage ours{image.width, image.height, {}};
    bool bc6h = std::string(c.section).find("BC6H") != std::string::npos;
    if (bc6h) {
      // Linear light, which Pillow clamps to 0..1 and rounds to bytes; opaque.
      ours.rgba.resize(image.rgba.size());
      for (unsigned b = 0; b < 16 * 10; ++b) {
        uint16_t texels[48];
        ASSERT_TRUE(DecodeBc6hBlock(&bytes[148 + b * 16], texels));
        for (unsigned i = 0; i < 16; ++i) {
          uint8_t* to = &ours.rgba[(((b / 16) * 4 + i / 4) * 64 + (b % 16) * 4 + i % 4) * 4];
          for (int ch = 0; ch < 3; ++ch) to[ch] = static_cast<uint8_t>(std::lround(std::clamp(HalfToFloat(texels[i * 3 + ch]), 0.0f, 1.0f) * 255.0f));
          to[3] = 255;
        }
      }
    } else if (std::string(c.section).find("BC7") != std::string::npos) {
      ours.rgba.resize(image.rgba.size());
      for (unsigned b = 0; b < 16 * 10; ++b) {
        uint8_t texels[64];
        ASSERT_TRUE(DecodeBc7Block(&bytes[148 + b * 16], texels));
        for (unsigned i = 0; i < 16; ++i) std::memcpy(&ours.rgba[(((b / 16) * 4 + i / 4) * 64 + (b % 16) * 4 + i % 4) * 4], &texels[i * 4], 4);
      }
    } else if (std::string(c.section).find("dx10") != std::string::npos) {
      ours.rgba.assign(bytes.begin() + 148, bytes.end());  // R, G, B, A
    } else {
      DdsTexture texture;
      std::string error;
      ASSERT_TRUE(ReadDds(bytes, texture, error)) << error;
      ours = texture.levels[0];
    }
    RgbaImage theirs{image.width, image.height, pillow};
    EXPECT_GE(Psnr(ours, theirs, c.channels), 50.0);
    if (!bc6h) {
      EXPECT_GE(Psnr(image, theirs, c.channels), 30.0) << "Pillow's pixels are the source's";
    }
  }
}
