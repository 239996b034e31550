// The BC6H encoder: every one of the 14 modes, unsigned and signed, through the tests' own
// decoder and through Pillow's; the two-region modes where blocks hold two colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BcDecoders.h"
#include "ConverterRig.h"
#include "SourceWriters.h"
#include "TestImages.h"
#include "TestTempPath.h"
#include "containers/DdsHeader.h"
#include "encoders/Bc6hBlockEncoder.h"
#include "formats/HalfFloat.h"

namespace {

struct ModeShape {
  int regions;
  int precision;
  int deltaBits;  // the narrowest channel's; 0: endpoints stored in full
};

// What the format gives each mode, as far as the tests need it.
constexpr ModeShape kShapes[15] = {{},         {2, 10, 5}, {2, 7, 6},  {2, 11, 4},  {2, 11, 4},
                                   {2, 11, 4}, {2, 9, 5},  {2, 8, 5},  {2, 8, 5},   {2, 8, 5},
                                   {2, 6, 0},  {1, 10, 0}, {1, 11, 9}, {1, 12, 8}, {1, 16, 4}};

// One endpoint step of `mode` in half-float units (bit patterns as integers).
double EndpointStep(int mode, bool isSigned) {
  int bits = kShapes[mode].precision - (isSigned ? 1 : 0);
  return 31744.0 / std::ldexp(1.0, bits);
}

// The width, in half-float units, of a box of texels whose endpoints `mode` can store with
// room to spare: a third of what its differences reach.
double BoxFor(int mode, bool isSigned) {
  if (kShapes[mode].deltaBits == 0) return 2000.0;
  return EndpointStep(mode, isSigned) * std::ldexp(1.0, kShapes[mode].deltaBits - 1) / 3.0;
}

double HalfUnits(uint16_t half) { return half & 0x8000 ? -static_cast<double>(half & 0x7fff) : half; }

float FromHalfUnits(double units) {
  uint16_t half = static_cast<uint16_t>(std::lround(std::fabs(units)));
  float value = HalfToFloat(half);
  return units < 0 ? -value : value;
}

// A block of two straight runs of colour (one per region of `partition`, or one run), all
// within a box `box` half-units wide around `centre`.
void MakeBlock(std::mt19937& random, double centre, double box, int regions, int partition, float texels[48]) {
  static constexpr uint16_t kMasks[4] = {0xCCCC, 0x8888, 0xEEEE, 0xF000};  // partitions 0, 1, 2 and 15
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double ends[2][2][3];
  for (auto& region : ends) {
    for (auto& end : region) {
      for (double& c : end) c = centre + (unit(random) - 0.5) * box;
    }
  }
  for (int i = 0; i < 16; ++i) {
    int region = regions == 2 ? kMasks[partition] >> i & 1 : 0;
    double t = unit(random);
    for (int c = 0; c < 3; ++c) texels[i * 3 + c] = FromHalfUnits(ends[region][0][c] + t * (ends[region][1][c] - ends[region][0][c]));
  }
}

// The root mean square difference in half-float units between `texels` and the decoded block.
double RmsError(const float texels[48], const uint8_t block[16], bool isSigned) {
  uint16_t decoded[48];
  EXPECT_TRUE(DecodeBc6hBlock(block, decoded, isSigned));
  double sum = 0.0;
  for (int i = 0; i < 48; ++i) {
    double source = HalfUnits(FloatToHalf(texels[i]));
    if (!isSigned) source = std::max(0.0, source);
    double d = source - HalfUnits(decoded[i]);
    sum += d * d;
  }
  return std::sqrt(sum / 48.0);
}

}  // namespace

TEST(Bc6hEncoderTest, EveryModeRoundTripsWithinItsPrecision) {
  // Blocks each mode can hold, encoded in that mode alone: a field out of place in the layout,
  // a wrong sign extension or a difference out of range gives errors of many steps.
  for (bool isSigned : {false, true}) {
    for (int mode = 1; mode <= 14; ++mode) {
      for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Thorough}) {
        SCOPED_TRACE(std::string(isSigned ? "signed" : "unsigned") + " mode " + std::to_string(mode) +
                     (quality == EncodeQuality::Fast ? " fast" : " thorough"));
        std::mt19937 random(static_cast<unsigned>(mode * 2 + isSigned));
        double box = BoxFor(mode, isSigned);
        double worst = 0.0;
        for (int b = 0; b < 40; ++b) {
          // Centres from dark to bright, and for the signed format on both sides of 0.
          double centre = 2000.0 + (b % 10) * 2800.0;
          if (isSigned && b % 2 == 1) centre = -centre;
          if (isSigned && b % 10 == 9) centre = 0.0;
          float texels[48];
          MakeBlock(random, centre, box, kShapes[mode].regions, b % 4, texels);
          uint8_t block[16];
          EncodeBc6hBlockInModes(texels, quality, isSigned, 1u << mode, block);
          ASSERT_EQ(Bc6hBlockMode(block), mode);
          worst = std::max(worst, RmsError(texels, block, isSigned));
        }
        EXPECT_LT(worst, EndpointStep(mode, isSigned) + box / 10.0 + 1.0);
      }
    }
  }
}

TEST(Bc6hEncoderTest, BlocksOfTwoPartsTakeTheTwoRegionModes) {
  // A flat colour beside a ramp between two others, split along one of the partitions: no
  // straight line passes through all three, two regions hold each part nearly exactly.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> spread(0.9f, 1.1f);
  std::uniform_real_distribution<float> brightness(0.05f, 8.0f);
  for (bool isSigned : {false, true}) {
    for (EncodeQuality quality : {EncodeQuality::Fast, EncodeQuality::Thorough}) {
      SCOPED_TRACE(std::string(isSigned ? "signed" : "unsigned") + (quality == EncodeQuality::Fast ? " fast" : " thorough"));
      double oneRegion = 0.0, all = 0.0;
      int twoRegionBlocks = 0;
      for (int b = 0; b < 64; ++b) {
        float base = brightness(random) * (isSigned && b % 3 == 0 ? -1.0f : 1.0f);
        float colours[3][3];
        for (auto& colour : colours) {
          for (float& c : colour) c = base * spread(random);
        }
        static constexpr uint16_t kMasks[4] = {0xCCCC, 0xFF00, 0x0FF0, 0x6666};  // partitions 0, 13, 29, 26
        float texels[48];
        for (int i = 0; i < 16; ++i) {
          float t = static_cast<float>(i % 4) / 3.0f;
          for (int c = 0; c < 3; ++c) {
            texels[i * 3 + c] = kMasks[b % 4] >> i & 1 ? colours[1][c] + t * (colours[2][c] - colours[1][c]) : colours[0][c];
          }
        }
        uint8_t block[16];
        EncodeBc6hBlockInModes(texels, quality, isSigned, 0x7800u, block);
        oneRegion += RmsError(texels, block, isSigned);
        EncodeBc6hBlock(texels, quality, isSigned, block);
        all += RmsError(texels, block, isSigned);
        twoRegionBlocks += Bc6hBlockMode(block) <= 10 ? 1 : 0;
      }
      EXPECT_GE(twoRegionBlocks, 48);
      EXPECT_LT(all, oneRegion * 0.6);
    }
  }
}

TEST(Bc6hEncoderTest, ThoroughSearchesFurtherThanFast) {
  // Noisy blocks over up to three octaves, which no mode holds exactly.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double fast = 0.0, thorough = 0.0;
  for (int b = 0; b < 200; ++b) {
    float texels[48];
    double base = std::exp2(unit(random) * 8.0 - 4.0);
    for (float& value : texels) value = static_cast<float>(base * std::exp2(unit(random) * 3.0 * unit(random)));
    uint8_t block[16];
    EncodeBc6hBlock(texels, EncodeQuality::Fast, false, block);
    fast += std::pow(RmsError(texels, block, false), 2.0);
    EncodeBc6hBlock(texels, EncodeQuality::Thorough, false, block);
    thorough += std::pow(RmsError(texels, block, false), 2.0);
  }
  EXPECT_LT(thorough, fast * 0.995);
}

TEST(Bc6hEncoderTest, NegativeValuesNeedTheSignedFormat) {
  // A ramp of negative colours, and one of both signs near 0.
  const float starts[2] = {-1.0f, -0.01f};
  for (float start : starts) {
    SCOPED_TRACE(start);
    float texels[48];
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 3; ++c) texels[i * 3 + c] = start * (1.0f + 0.1f * static_cast<float>(c)) * (1.0f - 0.02f * static_cast<float>(i) * (start < -0.5f ? 1.0f : 6.0f));
    }
    uint8_t block[16];
    uint16_t decoded[48];
    EncodeBc6hBlock(texels, EncodeQuality::Thorough, true, block);
    ASSERT_TRUE(DecodeBc6hBlock(block, decoded, true));
    for (int i = 0; i < 48; ++i) {
      // Across 0 the half-float patterns the format interpolates are far from linear in the
      // value: there only the signs are asked for.
      float value = HalfToFloat(decoded[i]);
      if (start < -0.5f) {
        EXPECT_NEAR(value, texels[i], 0.04 * std::fabs(texels[i])) << i;
      } else if (std::fabs(texels[i]) > 0.004f) {
        EXPECT_EQ(value < 0.0f, texels[i] < 0.0f) << i;
      }
    }
    // The unsigned format stores them as 0.
    EncodeBc6hBlock(texels, EncodeQuality::Thorough, false, block);
    ASSERT_TRUE(DecodeBc6hBlock(block, decoded, false));
    for (int i = 0; i < 48; ++i) {
      if (texels[i] < 0.0f) {
        EXPECT_EQ(decoded[i], 0) << i;
      }
    }
  }
}

TEST(Bc6hEncoderTest, PillowDecodesEveryModeAsWeDo) {
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-pil is not installed";
  // Four blocks of each mode side by side, values within 0 to 1 (Pillow clamps to bytes) so
  // that every field of the layout shows in its pixels; for the signed format also below 0, in
  // the modes that store every endpoint in full (Pillow 9.4 does not sign-extend an endpoint
  // rebuilt from a difference, which the format asks for; our decoder does).
  constexpr unsigned kBlocksPerMode = 4;
  constexpr unsigned kWidth = 14 * kBlocksPerMode * 4, kHeight = 4;
  for (bool isSigned : {false, true}) {
    SCOPED_TRACE(isSigned ? "signed" : "unsigned");
    std::vector<uint8_t> dds;
    AppendDdsHeader(isSigned ? TextureFormat::BC6HSigned : TextureFormat::BC6H, kWidth, kHeight, 1, dds);
    size_t header = dds.size();
    std::mt19937 random(isSigned ? 5u : 3u);
    for (int mode = 1; mode <= 14; ++mode) {
      for (unsigned b = 0; b < kBlocksPerMode; ++b) {
        float texels[48];
        double centre = 12500.0 + b * 700.0;  // about 0.15 to 0.6
        bool full = mode == 10 || mode == 11 || mode == 14;
        if (isSigned && full && b % 2 == 1) centre = -centre;
        MakeBlock(random, centre, std::min(BoxFor(mode, isSigned), 1500.0), kShapes[mode].regions, b % 4, texels);
        uint8_t block[16];
        EncodeBc6hBlockInModes(texels, EncodeQuality::Fast, isSigned, 1u << mode, block);
        ASSERT_EQ(Bc6hBlockMode(block), mode);
        dds.insert(dds.end(), block, block + 16);
      }
    }
    std::string path = TestTempPath(isSigned ? "bc6h-signed.dds" : "bc6h.dds");
    std::string raw = path + ".rgb";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(dds.data()), static_cast<std::streamsize>(dds.size()));
    std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())\" '" + path + "' '" + raw + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> pillow((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    std::remove(raw.c_str());
    ASSERT_EQ(pillow.size(), static_cast<size_t>(kWidth) * kHeight * 3);
    int worst = 0, lit = 0;
    for (unsigned b = 0; b < kWidth / 4; ++b) {
      uint16_t decoded[48];
      ASSERT_TRUE(DecodeBc6hBlock(&dds[header + b * 16], decoded, isSigned));
      for (unsigned i = 0; i < 16; ++i) {
        for (unsigned c = 0; c < 3; ++c) {
          int ours = static_cast<int>(std::lround(std::clamp(HalfToFloat(decoded[i * 3 + c]), 0.0f, 1.0f) * 255.0f));
          int theirs = pillow[((i / 4) * kWidth + b * 4 + i % 4) * 3 + c];
          worst = std::max(worst, std::abs(ours - theirs));
          lit += theirs > 8 ? 1 : 0;
        }
      }
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(lit, static_cast<int>(kWidth * kHeight * 3) * 3 / 4) << "too few texels Pillow can show";
  }
}

#if !defined(_WIN32)  // the fixtures are OpenEXR files, which the Windows build does not read
TEST(Bc6hEncoderTest, TheKeySignedChoosesTheSignedFormat) {
  // An 8x8 HDR image whose left half is negative, and one with no negative value.
  std::vector<float> mixed(8 * 8 * 4), positive(8 * 8 * 4);
  for (unsigned i = 0; i < 64; ++i) {
    for (unsigned c = 0; c < 3; ++c) {
      float value = 0.25f + 0.5f * static_cast<float>(i / 8) + 0.1f * static_cast<float>(c);
      mixed[i * 4 + c] = i % 8 < 4 ? -value : value;
      positive[i * 4 + c] = value;
    }
    mixed[i * 4 + 3] = positive[i * 4 + 3] = 1.0f;
  }
  struct Case {
    const char* preset;
    const char* source;
    uint32_t dxgiFormat;
    const char* formatName;  // in the statistics
  };
  const Case cases[] = {{"format=BC6H\n", "mixed.exr", 95, "BC6H"},  // negative values stored as 0
                        {"format=BC6H\nsigned=1\n", "mixed.exr", 96, "BC6H_SF16"},
                        {"format=BC6H\nsigned=1\n", "positive.exr", 96, "BC6H_SF16"},
                        {"signed=auto\n", "mixed.exr", 96, "BC6H_SF16"},
                        {"signed=auto\n", "positive.exr", 95, "BC6H"},
                        {"format=BC7\nsigned=1\n", "mixed.exr", 98, "BC7"}};  // BC6H alone has a sign
  ConverterRig rig;
  WriteBytes(rig.SourcePath("mixed.exr"), MakeExr(8, 8, mixed));
  WriteBytes(rig.SourcePath("positive.exr"), MakeExr(8, 8, positive));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + c.source);
    rig.SetPresets(std::string("[P]\nmipmaps=0\nsrgb=0\n") + c.preset);
    ConvertResult result = rig.Convert(c.source, {{"preset", "P"}});
    ASSERT_TRUE(result.ok);
    std::vector<uint8_t> bytes = ReadBytes(result.outputPath);
    ASSERT_EQ(bytes.size(), 148u + 4 * 16);
    uint32_t dxgi = bytes[128] | bytes[129] << 8 | bytes[130] << 16 | static_cast<uint32_t>(bytes[131]) << 24;
    EXPECT_EQ(dxgi, c.dxgiFormat);
    ASSERT_EQ(result.statistics.size(), 1u);
    EXPECT_NE(result.statistics[0].info.find(std::string("\t") + c.formatName + "\t"), std::string::npos) << result.statistics[0].info;
    if (dxgi == 98) continue;
    const std::vector<float>& source = std::string(c.source) == "mixed.exr" ? mixed : positive;
    for (unsigned b = 0; b < 4; ++b) {
      uint16_t decoded[48];
      ASSERT_TRUE(DecodeBc6hBlock(&bytes[148 + b * 16], decoded, dxgi == 96));
      for (unsigned i = 0; i < 16; ++i) {
        unsigned x = (b % 2) * 4 + i % 4, y = (b / 2) * 4 + i / 4;
        for (unsigned ch = 0; ch < 3; ++ch) {
          float want = source[(y * 8 + x) * 4 + ch];
          if (dxgi == 95) want = std::max(want, 0.0f);
          EXPECT_NEAR(HalfToFloat(decoded[i * 3 + ch]), want, 0.03f * std::fabs(want) + 1e-4f) << x << "," << y;
        }
      }
    }
  }
  // The key on the command line, and a bad value.
  rig.SetPresets("[P]\nformat=BC6H\nmipmaps=0\n");
  ConvertResult signedRun = rig.Convert("mixed.exr", {{"preset", "P"}, {"signed", "1"}});
  ASSERT_TRUE(signedRun.ok);
  EXPECT_EQ(ReadBytes(signedRun.outputPath)[128], 96);
  ConvertResult bad = rig.Convert("mixed.exr", {{"preset", "P"}, {"signed", "maybe"}});
  EXPECT_FALSE(bad.ok);
  ASSERT_FALSE(bad.errors.empty());
  EXPECT_NE(bad.errors[0].find("option 'signed' has the value 'maybe' (expected 0, 1 or auto)"), std::string::npos) << bad.errors[0];
}
#endif
