// A cube map from one equirectangular panorama: face texels against the directions they look
// in, resampling in linear light, and the whole conversion's file.
#include <gtest/gtest.h>

#include <cmath>

#include "ConverterRig.h"
#include "SourceWriters.h"
#include "TestImages.h"
#include "mips/CubeFaces.h"
#include "mips/EquirectCube.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A float panorama whose colour is its direction: 0.5 + 0.5 (x, y, z) at each texel's centre,
// longitude 0 (the middle column) looking along +Z, +X a quarter to the right, +Y at the top.
SourceImage DirectionPanorama(unsigned width, unsigned height) {
  SourceImage image;
  image.width = width;
  image.height = height;
  image.type = SampleType::Float32;
  image.rgbaf.resize(static_cast<size_t>(width) * height * 4);
  for (unsigned row = 0; row < height; ++row) {
    for (unsigned column = 0; column < width; ++column) {
      const double longitude = ((column + 0.5) / width - 0.5) * 2 * kPi;
      const double latitude = (0.5 - (row + 0.5) / height) * kPi;
      float* texel = &image.rgbaf[(static_cast<size_t>(row) * width + column) * 4];
      texel[0] = static_cast<float>(0.5 + 0.5 * std::cos(latitude) * std::sin(longitude));
      texel[1] = static_cast<float>(0.5 + 0.5 * std::sin(latitude));
      texel[2] = static_cast<float>(0.5 + 0.5 * std::cos(latitude) * std::cos(longitude));
      texel[3] = 1.0f;
    }
  }
  return image;
}

TEST(EquirectCubeTest, EachFaceTexelHoldsTheDirectionItLooksIn) {
  MipSettings settings;
  settings.srgb = false;
  const SourceImage panorama = DirectionPanorama(256, 128);
  const std::vector<SourceImage> faces = CubeFacesFromEquirect(panorama, 24, settings);
  ASSERT_EQ(faces.size(), 6u);
  double worst = 0.0;
  for (unsigned face = 0; face < 6; ++face) {
    ASSERT_EQ(faces[face].width, 24u);
    ASSERT_EQ(faces[face].type, SampleType::Float32);
    for (unsigned y = 0; y < 24; ++y) {
      for (unsigned x = 0; x < 24; ++x) {
        CubeDirection d = DirectionOf(face, (x + 0.5) / 12.0 - 1.0, (y + 0.5) / 12.0 - 1.0);
        const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const double wanted[3] = {0.5 + 0.5 * d.x / length, 0.5 + 0.5 * d.y / length, 0.5 + 0.5 * d.z / length};
        const float* texel = &faces[face].rgbaf[(static_cast<size_t>(y) * 24 + x) * 4];
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(texel[c] - wanted[c]));
        EXPECT_FLOAT_EQ(texel[3], 1.0f);
      }
    }
  }
  // The texel's mean differs from its centre's value by a sliver of the direction's curvature.
  EXPECT_LT(worst, 0.01);
  // Where the faces look: +X is red, -Y dark in green, +Z blue, at their middles.
  auto middle = [&](unsigned face, int channel) { return faces[face].rgbaf[(12 * 24 + 12) * 4 + channel]; };
  EXPECT_GT(middle(0, 0), 0.99f);
  EXPECT_LT(middle(3, 1), 0.01f);
  EXPECT_GT(middle(4, 2), 0.99f);
  EXPECT_LT(middle(5, 2), 0.01f);
}

TEST(EquirectCubeTest, FineDetailIsAveragedInLinearLight) {
  // Columns of black and white, far finer than a face texel: the faces hold half the light on
  // the whole (sRGB bytes near 188), where averaging the bytes would give a quarter (near 128).
  SourceImage stripes;
  stripes.width = 512;
  stripes.height = 256;
  stripes.rgba.resize(static_cast<size_t>(512) * 256 * 4);
  for (size_t i = 0; i < stripes.rgba.size(); i += 4) {
    const uint8_t value = (i / 4) % 2 == 0 ? 0 : 255;
    stripes.rgba[i] = stripes.rgba[i + 1] = stripes.rgba[i + 2] = value;
    stripes.rgba[i + 3] = 255;
  }
  const std::vector<SourceImage> faces = CubeFacesFromEquirect(stripes, 32, MipSettings{});
  double light = 0.0;
  size_t texels = 0;
  for (unsigned face = 0; face < 6; ++face) {
    ASSERT_EQ(faces[face].type, SampleType::UInt8);
    for (size_t i = 0; i < faces[face].rgba.size(); i += 4, ++texels) {
      const double encoded = faces[face].rgba[i] / 255.0;
      light += encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
      ASSERT_EQ(faces[face].rgba[i + 3], 255);
      // No face texel is a single stripe's.
      ASSERT_GT(faces[face].rgba[i], 100) << "face " << face << " texel " << i / 4;
      ASSERT_LT(faces[face].rgba[i], 240) << "face " << face << " texel " << i / 4;
    }
  }
  EXPECT_NEAR(light / static_cast<double>(texels), 0.5, 0.02);
}

TEST(EquirectCubeTest, ThePresetKeyMakesOneCubeMapOfTheGivenSize) {
  ConverterRig rig;
  rig.SetPresets("[Pano]\nformat=RGBA8\ncube=equirect\ncubesize=16\n[Quarter]\nformat=RGBA8\ncube=EQUIRECT\nmipmaps=0\n"
                 "[Bad]\ncube=sphere\n");
  ASSERT_TRUE(WritePng(rig.SourcePath("hall_01.png"), MakePhotoLike(96, 48, false, 4)));
  ConvertResult result = rig.Convert("hall_01.png", {{"preset", "Pano"}});
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  // Named as the panorama: one source, no suffix to drop.
  EXPECT_EQ(result.outputPath.substr(result.outputPath.size() - 11), "hall_01.dds");
  std::vector<uint8_t> dds = ReadBytes(result.outputPath);
  ASSERT_GE(dds.size(), 128u);
  auto word = [&](size_t at) {
    return static_cast<uint32_t>(dds[at]) | static_cast<uint32_t>(dds[at + 1]) << 8 | static_cast<uint32_t>(dds[at + 2]) << 16 |
           static_cast<uint32_t>(dds[at + 3]) << 24;
  };
  EXPECT_EQ(word(12), 16u);
  EXPECT_EQ(word(16), 16u);
  EXPECT_EQ(word(28), 5u);
  EXPECT_EQ(word(112), 0xfe00u);  // a cube map with all six faces
  EXPECT_EQ(dds.size(), 128u + 6 * 4 * (256 + 64 + 16 + 4 + 1));
  // Without cubesize a face is a quarter of the panorama's width.
  ConvertResult quarter = rig.Convert("hall_01.png", {{"preset", "Quarter"}});
  ASSERT_TRUE(quarter.ok);
  EXPECT_EQ(ReadBytes(quarter.outputPath).size(), 128u + 6 * 24 * 24 * 4);
  ConvertResult bad = rig.Convert("hall_01.png", {{"preset", "Bad"}});
  EXPECT_FALSE(bad.ok);
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_NE(bad.errors[0].find("key 'cube' has the value 'sphere' (expected 0, 1 or equirect)"), std::string::npos)
      << bad.errors[0];
}

}  // namespace
