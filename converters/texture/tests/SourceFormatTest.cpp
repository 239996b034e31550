// Every source format decodes to the pixels written, in the sample type the file holds, and
// converts end to end.
#include <gtest/gtest.h>

#include <half.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>
#include <zlib.h>

#include "ConverterRig.h"
#include "sources/ImageDecoder.h"
#include "SourceWriters.h"
#include "TestImages.h"
#include "TestTempPath.h"

namespace {

SourceImage Decode(const std::vector<uint8_t>& bytes, const char* extension) {
  SourceImage image;
  std::string error;
  EXPECT_TRUE(DecodeSourceImage(bytes, extension, image, error)) << error;
  EXPECT_TRUE(error.empty()) << error;
  return image;
}

RgbaImage Opaque(RgbaImage image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

RgbaImage GreyFromRed(RgbaImage image) {
  for (size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i + 1] = image.rgba[i + 2] = image.rgba[i];
  return Opaque(image);
}

struct EightBitCase {
  const char* name;
  const char* extension;
  std::vector<uint8_t> bytes;
  RgbaImage expected;
};

TEST(SourceFormatTest, EightBitFormatsDecodeExactly) {
  RgbaImage image = MakePhotoLike(37, 13, true, 7);
  RgbaImage zeroAlpha = image;
  for (size_t i = 3; i < zeroAlpha.rgba.size(); i += 4) zeroAlpha.rgba[i] = 0;
  ConverterRig rig;
  auto tga = [&](int channels, bool runLength) {
    std::string path = rig.SourcePath("a.tga");
    stbi_write_tga_with_rle = runLength ? 1 : 0;
    WriteTga(path, image, channels);
    stbi_write_tga_with_rle = 1;
    return ReadBytes(path);
  };
  RgbaImage greyAlpha = GreyFromRed(image);
  for (size_t i = 3; i < greyAlpha.rgba.size(); i += 4) greyAlpha.rgba[i] = image.rgba[i];
  const EightBitCase cases[] = {
      {"BMP 24-bit bottom-up", "bmp", MakeBmp(image, {24, false, false}), Opaque(image)},
      {"BMP 24-bit top-down", "bmp", MakeBmp(image, {24, true, false}), Opaque(image)},
      {"BMP 8-bit colour table", "bmp", MakeBmp(image, {8, false, false}), GreyFromRed(image)},
      {"BMP 32-bit with an alpha mask", "bmp", MakeBmp(image, {32, false, true}), image},
      {"BMP 32-bit plain keeps a real fourth byte", "bmp", MakeBmp(image, {32, true, false}), image},
      {"BMP 32-bit plain with every fourth byte 0 is opaque", "bmp", MakeBmp(zeroAlpha, {32, false, false}), Opaque(image)},
      {"TGA RGBA run-length", "tga", tga(4, true), image},
      {"TGA RGB raw", "tga", tga(3, false), Opaque(image)},
      {"TGA grey run-length", "tga", tga(1, true), GreyFromRed(image)},
      {"TGA grey + alpha raw", "tga", tga(2, false), greyAlpha},
  };
  for (const EightBitCase& c : cases) {
    SCOPED_TRACE(c.name);
    SourceImage decoded = Decode(c.bytes, c.extension);
    ASSERT_EQ(decoded.type, SampleType::UInt8);
    ASSERT_EQ(decoded.width, c.expected.width);
    ASSERT_EQ(decoded.height, c.expected.height);
    EXPECT_EQ(decoded.rgba, c.expected.rgba);
  }
}

struct WideCase {
  const char* name;
  const char* extension;
  std::vector<uint8_t> bytes;
  unsigned channels;  // of the file: 1 grey, 2 grey + alpha, 3, 4
};

// The pattern as a file of `channels` holds it: grey repeats red, no alpha is opaque.
std::vector<uint16_t> Representable(const Rgba16Image& image, unsigned channels) {
  std::vector<uint16_t> expected = image.rgba;
  for (size_t i = 0; i < expected.size(); i += 4) {
    if (channels <= 2) expected[i + 1] = expected[i + 2] = expected[i];
    if (channels % 2 == 1) expected[i + 3] = 65535;
  }
  return expected;
}

// Small files laid out by hand for the layouts the writers above do not make.
struct HandMadeCase {
  const char* name;
  const char* extension;
  std::vector<uint8_t> bytes;
  unsigned width;
  unsigned height;
  std::vector<uint8_t> rgba;
};

TEST(SourceFormatTest, HandMadeLayoutsDecodeExactly) {
  const HandMadeCase cases[] = {
      // Colour map of three 24-bit BGR entries starting at index 1; rows stored top-down.
      {"TGA colour-mapped", "tga",
       {0, 1, 1, 1, 0, 3, 0, 24, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x20,
        0, 0, 255, 0, 255, 0, 255, 0, 0,  // entries 1 red, 2 green, 3 blue
        1, 2, 3, 1},
       2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255}},
      // 5-5-5 pixels, bottom-up, columns right to left: stored (x1, x0) per row.
      {"TGA 16-bit right to left", "tga",
       {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 16, 0x10,
        0x1f, 0x00, 0x00, 0x7c},  // blue then red as stored; upright: red, blue
       2, 1, {255, 0, 0, 255, 0, 0, 255, 255}},
      // 4-bit colour table of two entries, 3x1, then 1-bit 9x1 (the ninth pixel in a second byte).
      {"BMP 4-bit", "bmp",
       {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
        10, 20, 30, 0, 200, 150, 100, 0,  // entries 0 and 1 (BGR)
        0x01, 0x10, 0, 0},  // indices 0, 1, 1: high nibble first
       3, 1, {30, 20, 10, 255, 100, 150, 200, 255, 100, 150, 200, 255}},
      {"BMP 1-bit", "bmp",
       {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 255, 255, 255, 0,
        0xa0, 0x80, 0, 0},
       9, 1, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
              0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
  };
  for (const HandMadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SourceImage decoded = Decode(c.bytes, c.extension);
    ASSERT_EQ(decoded.type, SampleType::UInt8);
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.rgba, c.rgba);
  }
}

// `bytes` with a chunk of `type` holding `data` inserted after IHDR, its checksum right.
std::vector<uint8_t> WithPngChunk(const std::vector<uint8_t>& bytes, const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> chunk;
  uint32_t length = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<uint8_t>(length >> (24 - 8 * i)));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(4 + data.size())));
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + 33);  // signature and IHDR
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), bytes.begin() + 33, bytes.end());
  return out;
}

TEST(SourceFormatTest, PngMetadataFlawsDoNotFailSoundPixels) {
  // Colour profiles and other chunks the converter never uses are often flawed in real files
  // (old editors wrote a "known incorrect sRGB profile" into countless PNGs); the pixels are
  // sound, so the image must decode. A damaged checksum stays an error.
  RgbaImage image = MakePhotoLike(40, 24, true, 4);
  std::string path = TestTempPath("metadata.png");
  ASSERT_TRUE(WritePng(path, image, 4));
  std::vector<uint8_t> png = ReadBytes(path);
  std::remove(path.c_str());
  std::vector<uint8_t> badProfile = {'x', 0, 0};
  const uint8_t notDeflate[] = {0x78, 0x9c, 0x01, 0x02, 0x00, 0xfd, 0xff, 0xaa, 0xbb};
  badProfile.insert(badProfile.end(), std::begin(notDeflate), std::end(notDeflate));
  struct Case {
    const char* name;
    const char* type;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"iCCP with a profile too short", "iCCP", badProfile},
      {"sRGB with an invalid rendering intent", "sRGB", {9}},
      {"gAMA of zero", "gAMA", {0, 0, 0, 0}},
      {"tEXt with an empty keyword", "tEXt", {0, 'a'}},
      {"pHYs too short", "pHYs", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceImage decoded = Decode(WithPngChunk(png, c.type, c.data), "png");
    EXPECT_EQ(decoded.rgba, image.rgba);
  }
  std::vector<uint8_t> damaged = WithPngChunk(png, "iCCP", badProfile);
  damaged[33 + 8] ^= 0x20;  // a byte of the chunk's data: its checksum no longer matches
  SourceImage out;
  std::string error;
  EXPECT_FALSE(DecodeSourceImage(damaged, "png", out, error));
  EXPECT_NE(error.find("CRC"), std::string::npos) << error;
}

TEST(SourceFormatTest, SixteenBitFormatsKeepSixteenBits) {
  Rgba16Image opaque = MakeWidePattern(29, 11, false);
  const WideCase cases[] = {
      {"PNG grey", "png", MakePng16(opaque, 1), 1},
      {"PNG grey + alpha", "png", MakePng16(MakeWidePattern(29, 11, true), 2), 2},
      {"PNG RGB", "png", MakePng16(opaque, 3), 3},
      {"PNG RGBA", "png", MakePng16(MakeWidePattern(29, 11, true), 4), 4},
      {"PSD RGB raw", "psd", MakePsd(opaque, {3, false, true}), 3},
      {"PSD grey PackBits", "psd", MakePsd(opaque, {1, true, true}), 1},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.name);
    SourceImage decoded = Decode(c.bytes, c.extension);
    ASSERT_EQ(decoded.type, SampleType::UInt16);
    ASSERT_EQ(decoded.width, 29u);
    ASSERT_EQ(decoded.height, 11u);
    Rgba16Image source = c.channels % 2 == 0 ? MakeWidePattern(29, 11, true) : opaque;
    EXPECT_EQ(decoded.rgba16, Representable(source, c.channels));
  }
}

TEST(SourceFormatTest, PsdEightBitAndAlphaLoseTheWhiteMatte) {
  Rgba16Image image = MakeWidePattern(40, 9, true);
  for (bool packBits : {false, true}) {
    SCOPED_TRACE(packBits ? "PackBits" : "raw");
    SourceImage decoded = Decode(MakePsd(image, {4, packBits, false}), "psd");
    ASSERT_EQ(decoded.type, SampleType::UInt8);
    ASSERT_EQ(decoded.rgba.size(), image.rgba.size());
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
      unsigned alpha = image.rgba[i + 3] >> 8;
      ASSERT_EQ(decoded.rgba[i + 3], alpha) << "texel " << i / 4;
      if (alpha < 16) continue;  // colour is barely stored under low alpha
      // The matte is stored in 8 bits, so un-matting loses up to about 255 / alpha steps.
      double tolerance = 1.5 + 255.0 / alpha;
      for (int c = 0; c < 3; ++c) {
        ASSERT_NEAR(decoded.rgba[i + c], image.rgba[i + c] / 257.0, tolerance) << "texel " << i / 4 << " channel " << c;
      }
    }
  }
}

std::vector<float> HdrPattern(unsigned width, unsigned height) {
  std::vector<float> rgb;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      rgb.push_back(0.001f + x * 0.37f);
      rgb.push_back(y * 13.5f);  // 0 in the first row: the zero exponent
      rgb.push_back(x < width / 2 ? 1.0f : 2000.0f);  // runs for the run-length form
    }
  }
  return rgb;
}

TEST(SourceFormatTest, RadianceHdrDecodesToLinearFloats) {
  for (bool runLength : {true, false}) {
    SCOPED_TRACE(runLength ? "run-length" : "flat");
    std::vector<float> rgb = HdrPattern(300, 5);
    SourceImage decoded = Decode(MakeHdr(300, 5, rgb, runLength), "hdr");
    ASSERT_EQ(decoded.type, SampleType::Float32);
    ASSERT_EQ(decoded.width, 300u);
    ASSERT_EQ(decoded.height, 5u);
    for (size_t i = 0; i < 300 * 5; ++i) {
      float largest = std::max({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]});
      for (int c = 0; c < 3; ++c) {
        // The shared exponent leaves 8 bits of mantissa for the largest channel.
        ASSERT_NEAR(decoded.rgbaf[i * 4 + c], rgb[i * 3 + c], largest / 128.0f) << "pixel " << i << " channel " << c;
      }
      ASSERT_EQ(decoded.rgbaf[i * 4 + 3], 1.0f);
    }
  }
}

TEST(SourceFormatTest, RadianceHdrBottomUpRowsAreFlipped) {
  std::vector<float> rgb = HdrPattern(12, 3);
  std::vector<uint8_t> topDown = MakeHdr(12, 3, rgb, true);
  std::vector<uint8_t> bottomUp = topDown;
  std::string text(bottomUp.begin(), bottomUp.end());
  bottomUp[text.find("-Y 3 +X 12")] = '+';
  SourceImage upright = Decode(topDown, "hdr");
  SourceImage flipped = Decode(bottomUp, "hdr");
  ASSERT_EQ(flipped.rgbaf.size(), upright.rgbaf.size());
  for (unsigned y = 0; y < 3; ++y) {
    SCOPED_TRACE(y);
    const float* row = &flipped.rgbaf[y * 12 * 4];
    EXPECT_TRUE(std::equal(row, row + 12 * 4, &upright.rgbaf[(2 - y) * 12 * 4]));
  }
}

TEST(SourceFormatTest, OpenExrDecodesHalfFloatsExactlyWhereverItsDataWindowLies) {
  // A window far from the origin puts pixel (0, 0) far outside the decoded image; a billion rows
  // of 16,000 pixels above the image reach below address zero.
  const struct { unsigned width, height; int left, top; } cases[] = {
      {23, 7, 0, 0}, {23, 7, -5, 3}, {23, 7, -1000000000, 1000000000}, {16000, 1, 1000, 1070000000}};
  for (const auto& image : cases) {
    SCOPED_TRACE(testing::Message() << image.width << "x" << image.height << " at " << image.left << ", " << image.top);
    std::vector<float> rgba;
    for (unsigned i = 0; i < image.width * image.height; ++i) {
      rgba.insert(rgba.end(), {(i % 997) * 0.01f, 100.0f - i % 89, i % 5 == 0 ? 65504.0f : 0.5f, (i % 11) / 10.0f});
    }
    SourceImage decoded = Decode(MakeExr(image.width, image.height, rgba, image.left, image.top), "exr");
    ASSERT_EQ(decoded.type, SampleType::Float32);
    ASSERT_EQ(decoded.width, image.width);
    ASSERT_EQ(decoded.height, image.height);
    ASSERT_EQ(decoded.rgbaf.size(), rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) {
      ASSERT_EQ(decoded.rgbaf[i], static_cast<float>(half(rgba[i]))) << "sample " << i;
    }
  }
}

// A CMYK JPEG as Adobe tools write it (inverted: 255 is no ink), through libjpeg.
std::vector<uint8_t> MakeCmykJpeg(unsigned width, unsigned height, const std::vector<uint8_t>& cmyk) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<uint8_t*>(&cmyk[info.next_scanline * width * 4]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

TEST(SourceFormatTest, CmykJpegScalesColourByBlack) {
  // Flat 8x8 blocks, so the lossy codec keeps the values within a step or two.
  std::vector<uint8_t> cmyk;
  const uint8_t blocks[2][4] = {{255, 128, 0, 255}, {200, 100, 50, 128}};
  for (unsigned y = 0; y < 8; ++y) {
    for (unsigned x = 0; x < 16; ++x) cmyk.insert(cmyk.end(), blocks[x / 8], blocks[x / 8] + 4);
  }
  SourceImage decoded = Decode(MakeCmykJpeg(16, 8, cmyk), "jpg");
  ASSERT_EQ(decoded.width, 16u);
  for (unsigned b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    const uint8_t* pixel = &decoded.rgba[(4 * 16 + b * 8 + 4) * 4];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], blocks[b][c] * blocks[b][3] / 255.0, 3.0) << "channel " << c;
    EXPECT_EQ(pixel[3], 255);
  }
}

TEST(SourceFormatTest, EveryNewSourceConvertsEndToEnd) {
  ConverterRig rig;
  rig.SetPresets("[Raw]\nformat=RGBA8\nmipmaps=0\nsrgb=0\n");
  RgbaImage image = MakePhotoLike(24, 16, false, 3);
  Rgba16Image wide = MakeWidePattern(24, 16, false);
  std::vector<float> hdr(24 * 16 * 3, 0.25f);
  std::vector<float> exr(24 * 16 * 4, 0.75f);
  struct EndToEnd {
    const char* fileName;
    std::vector<uint8_t> bytes;
    uint8_t firstRed;  // red of the top-left texel in the output
  };
  std::vector<EndToEnd> cases = {
      {"a.bmp", MakeBmp(image, {24, false, false}), image.rgba[0]},
      {"a.psd", MakePsd(wide, {3, true, true}), static_cast<uint8_t>((wide.rgba[0] + 128) / 257)},
      {"a.hdr", MakeHdr(24, 16, hdr, true), 64},  // 0.25 (RGBE holds it exactly, + half a step)
      {"a.exr", MakeExr(24, 16, exr), 191},       // 0.75 * 255 rounds to 191
      {"b.png", MakePng16(wide, 3), static_cast<uint8_t>((wide.rgba[0] + 128) / 257)},
  };
  WriteJpeg(rig.SourcePath("c.jpeg"), image);
  cases.push_back({"c.jpeg", ReadBytes(rig.SourcePath("c.jpeg")), 0});
  for (const EndToEnd& c : cases) {
    SCOPED_TRACE(c.fileName);
    WriteBytes(rig.SourcePath(c.fileName), c.bytes);
    ConvertResult result = rig.Convert(c.fileName, {{"preset", "Raw"}});
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    DdsTexture texture = rig.ReadOutput(result);
    ASSERT_EQ(texture.width, 24u);
    ASSERT_EQ(texture.height, 16u);
    if (std::string(c.fileName) == "c.jpeg") {
      EXPECT_GT(Psnr(texture.levels[0], image, "rgb"), 30.0);
    } else {
      EXPECT_EQ(texture.levels[0].rgba[0], c.firstRed);
    }
  }
}

}  // namespace
