// The TIFF layouts the converter reads, each checked texel by texel against the image written.
#include <gtest/gtest.h>

#include <cmath>

#include "ConverterRig.h"
#include "TestImages.h"
#include "sources/TiffImageDecoder.h"

namespace {

struct LayoutCase {
  const char* name;
  TiffOptions options;
};

TiffOptions With(void (*change)(TiffOptions&)) {
  TiffOptions options;
  change(options);
  return options;
}

// The image as the layout can represent it: grey layouts keep red, opaque layouts drop alpha.
RgbaImage Representable(const RgbaImage& image, const TiffOptions& options) {
  RgbaImage expected = image;
  for (size_t i = 0; i < expected.rgba.size(); i += 4) {
    if (options.samplesPerPixel <= 2) expected.rgba[i + 1] = expected.rgba[i + 2] = expected.rgba[i];
    if (options.samplesPerPixel % 2 == 1) expected.rgba[i + 3] = 255;
  }
  return expected;
}

TEST(TiffDecoderTest, ReadsEverySupportedLayout) {
  const LayoutCase cases[] = {
      {"RGB strips", TiffOptions{}},
      {"RGBA LZW", With([](TiffOptions& o) { o.samplesPerPixel = 4; o.compression = 5; })},
      {"RGBA separate planes, tiled", With([](TiffOptions& o) { o.samplesPerPixel = 4; o.separatePlanes = true; o.tiled = true; })},
      {"RGB deflate, tiled", With([](TiffOptions& o) { o.tiled = true; o.compression = 8; })},
      {"16-bit RGB", With([](TiffOptions& o) { o.bitsPerSample = 16; })},
      {"16-bit grey + alpha, separate", With([](TiffOptions& o) { o.bitsPerSample = 16; o.samplesPerPixel = 2; o.separatePlanes = true; })},
      {"grey", With([](TiffOptions& o) { o.samplesPerPixel = 1; })},
      {"grey + alpha", With([](TiffOptions& o) { o.samplesPerPixel = 2; o.compression = 5; })},
      {"min-is-white grey", With([](TiffOptions& o) { o.samplesPerPixel = 1; o.minIsWhite = true; })},
      {"palette", With([](TiffOptions& o) { o.samplesPerPixel = 1; o.palette = true; })},
      {"bottom-left orientation", With([](TiffOptions& o) { o.orientation = 4; })},
      {"top-right orientation", With([](TiffOptions& o) { o.orientation = 2; o.samplesPerPixel = 4; })},
  };
  ConverterRig rig;
  RgbaImage image = MakePhotoLike(37, 21, true);
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = rig.SourcePath("layout.tif");
    ASSERT_TRUE(WriteTiff(path, image, c.options));
    SourceImage decoded;
    std::string error;
    ASSERT_TRUE(DecodeTiff(ReadBytes(path), decoded, error)) << error;
    ASSERT_EQ(decoded.width, image.width);
    ASSERT_EQ(decoded.height, image.height);
    RgbaImage expected = Representable(image, c.options);
    if (c.options.bitsPerSample == 16) {
      // Kept at 16 bits: the writer stores each byte twice, b * 257.
      ASSERT_EQ(decoded.type, SampleType::UInt16);
      std::vector<uint16_t> wide(expected.rgba.begin(), expected.rgba.end());
      for (uint16_t& value : wide) value = static_cast<uint16_t>(value * 257);
      EXPECT_EQ(decoded.rgba16, wide);
    } else {
      ASSERT_EQ(decoded.type, SampleType::UInt8);
      EXPECT_EQ(decoded.rgba, expected.rgba);
    }
  }
}

TEST(TiffDecoderTest, UndoesAssociatedAlpha) {
  ConverterRig rig;
  RgbaImage image = MakePhotoLike(16, 16, true);
  TiffOptions options;
  options.samplesPerPixel = 4;
  options.associatedAlpha = true;
  std::string path = rig.SourcePath("premultiplied.tif");
  ASSERT_TRUE(WriteTiff(path, image, options));
  SourceImage decoded;
  std::string error;
  ASSERT_TRUE(DecodeTiff(ReadBytes(path), decoded, error)) << error;
  ASSERT_EQ(decoded.rgba.size(), image.rgba.size());
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    unsigned alpha = image.rgba[i + 3];
    ASSERT_EQ(decoded.rgba[i + 3], alpha);
    if (alpha == 0) continue;
    // Premultiplying to 8 bits loses up to half a step of colour * alpha.
    double tolerance = 0.5 + 127.5 / alpha;
    for (int c = 0; c < 3; ++c) {
      ASSERT_LE(std::abs(decoded.rgba[i + c] - image.rgba[i + c]), tolerance) << "texel " << i / 4;
    }
  }
}

}  // namespace
