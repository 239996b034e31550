// KTX2 output, read back by the tests' own reader of the published layout: every format the
// converter writes, its Vulkan format and data format descriptor, and the same encoded levels
// a DDS file of the same preset holds.
#include <gtest/gtest.h>

#include "ConverterRig.h"
#include "conversion/ConversionMemory.h"
#include "sources/ImageDecoder.h"
#include "Ktx2Reader.h"
#include "TestImages.h"

namespace {

struct SampleShape {
  unsigned bitOffset;
  unsigned bitLength;
  unsigned channelType;
};

struct Ktx2Case {
  const char* format;
  const char* extraKeys;  // further preset lines
  uint32_t vkFormat;
  uint32_t colorModel;
  uint32_t transfer;  // 1 linear, 2 sRGB
  uint32_t typeSize;
  std::vector<SampleShape> samples;
};

TEST(Ktx2ContainerTest, EveryFormatIsWrittenWithItsDescriptorAndTheLevelsOfItsDds) {
  const Ktx2Case cases[] = {
      {"RGBA8", "", 43, 1, 2, 1, {{0, 8, 0}, {8, 8, 1}, {16, 8, 2}, {24, 8, 0x1f}}},
      {"RGBA8", "srgb=0\n", 37, 1, 1, 1, {{0, 8, 0}, {8, 8, 1}, {16, 8, 2}, {24, 8, 15}}},
      {"BC1", "", 132, 128, 2, 1, {{0, 64, 0}}},
      {"BC1", "srgb=0\n", 131, 128, 1, 1, {{0, 64, 0}}},
      {"BC1A", "", 134, 128, 2, 1, {{0, 64, 15}}},
      {"BC3", "", 138, 130, 2, 1, {{0, 64, 0x1f}, {64, 64, 0}}},
      {"BC4", "srgb=0\n", 139, 131, 1, 1, {{0, 64, 0}}},
      {"BC5", "normalmap=1\n", 141, 132, 1, 1, {{0, 64, 0}, {64, 64, 1}}},
      {"BC6H", "", 143, 133, 1, 1, {{0, 128, 0x80}}},
      {"BC6H", "signed=1\n", 144, 133, 1, 1, {{0, 128, 0xc0}}},
      {"BC7", "", 146, 134, 2, 1, {{0, 128, 0}}},
      {"BC7", "srgb=0\nquality=fast\n", 145, 134, 1, 1, {{0, 128, 0}}},
      {"RGBA16F", "", 97, 1, 1, 2, {{0, 16, 0xc0}, {16, 16, 0xc1}, {32, 16, 0xc2}, {48, 16, 0xcf}}},
  };
  ConverterRig rig;
  // Odd sides: levels of partial blocks, and a chain whose small levels need alignment.
  ASSERT_TRUE(WritePng(rig.SourcePath("wall.png"), MakePhotoLike(37, 21, true, 3)));
  for (const Ktx2Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.extraKeys);
    const std::string common = std::string("format=") + c.format + "\n" + c.extraKeys;
    rig.SetPresets("[Dds]\n" + common + "dx10=1\n[Ktx]\n" + common + "container=ktx2\n");
    ConvertResult dds = rig.Convert("wall.png", {{"preset", "Dds"}});
    ConvertResult ktx = rig.Convert("wall.png", {{"preset", "Ktx"}});
    ASSERT_TRUE(dds.ok && ktx.ok);
    EXPECT_EQ(ktx.outputPath.substr(ktx.outputPath.size() - 9), "wall.ktx2");
    Ktx2Contents file;
    std::string error;
    ASSERT_TRUE(ReadKtx2(ReadBytes(ktx.outputPath), file, error)) << error;
    EXPECT_EQ(file.vkFormat, c.vkFormat);
    EXPECT_EQ(file.typeSize, c.typeSize);
    EXPECT_EQ(file.width, 37u);
    EXPECT_EQ(file.height, 21u);
    EXPECT_EQ(file.depth, 0u);
    EXPECT_EQ(file.layers, 0u);
    EXPECT_EQ(file.faces, 1u);
    ASSERT_EQ(file.levelCount, 6u);
    EXPECT_EQ(file.colorModel, c.colorModel);
    EXPECT_EQ(file.colorPrimaries, 1u);  // BT.709
    EXPECT_EQ(file.transferFunction, c.transfer);
    EXPECT_EQ(file.flags, 0u);  // straight alpha
    ASSERT_EQ(file.samples.size(), c.samples.size());
    for (size_t i = 0; i < c.samples.size(); ++i) {
      EXPECT_EQ(file.samples[i].bitOffset, c.samples[i].bitOffset) << "sample " << i;
      EXPECT_EQ(file.samples[i].bitLength, c.samples[i].bitLength) << "sample " << i;
      EXPECT_EQ(file.samples[i].channelType, c.samples[i].channelType) << "sample " << i;
    }
    EXPECT_EQ(file.keyValues["KTXwriter"], "rc texture converter");
    // The levels are the DDS file's, level by level, behind its 148-byte DX10 header.
    std::vector<uint8_t> ddsBytes = ReadBytes(dds.outputPath);
    size_t at = 148;
    for (uint32_t level = 0; level < file.levelCount; ++level) {
      ASSERT_EQ(file.images[level].size(), 1u);
      const std::vector<uint8_t>& image = file.images[level][0];
      ASSERT_LE(at + image.size(), ddsBytes.size());
      EXPECT_TRUE(std::equal(image.begin(), image.end(), ddsBytes.begin() + static_cast<std::ptrdiff_t>(at))) << "level " << level;
      at += image.size();
    }
    EXPECT_EQ(at, ddsBytes.size());
    ASSERT_EQ(ktx.statistics.size(), 1u);
    EXPECT_EQ(ktx.statistics[0].destinationKB, (ReadBytes(ktx.outputPath).size() + 1023) / 1024);
  }
}

TEST(Ktx2ContainerTest, PremultipliedAlphaIsSaidAndTheContainerKeyIsChecked) {
  ConverterRig rig;
  ASSERT_TRUE(WritePng(rig.SourcePath("leaf.png"), MakePhotoLike(16, 16, true, 2)));
  rig.SetPresets("[Leaf]\nformat=BC7\npremultiply=1\ncontainer=KTX2\n[Bad]\ncontainer=ktx\n");
  ConvertResult leaf = rig.Convert("leaf.png", {{"preset", "Leaf"}});
  ASSERT_TRUE(leaf.ok);
  Ktx2Contents file;
  std::string error;
  ASSERT_TRUE(ReadKtx2(ReadBytes(leaf.outputPath), file, error)) << error;
  EXPECT_EQ(file.flags, 1u);  // premultiplied
  // The run's option chooses the container over the preset's, and names the output.
  ConvertResult dds = rig.Convert("leaf.png", {{"preset", "Leaf"}, {"container", "dds"}});
  ASSERT_TRUE(dds.ok);
  EXPECT_EQ(dds.outputPath.substr(dds.outputPath.size() - 8), "leaf.dds");
  ConvertResult bad = rig.Convert("leaf.png", {{"preset", "Bad"}});
  EXPECT_FALSE(bad.ok);
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_NE(bad.errors[0].find("preset 'Bad': key 'container' has the value 'ktx' (expected dds or ktx2)"), std::string::npos)
      << bad.errors[0];
}

TEST(Ktx2ContainerTest, TheMemoryEstimateHoldsTheKtx2FileBesideTheDdsOne) {
  // The KTX2 file is written from the finished DDS one: both are held at once, at the largest
  // format (RGBA8 with its mips), so the estimate grows by at least a whole second file.
  ConverterRig rig;
  ASSERT_TRUE(WritePng(rig.SourcePath("big.png"), MakePhotoLike(256, 128, true, 5)));
  rig.SetPresets("[Ktx]\nformat=RGBA8\ncontainer=ktx2\n");
  ConvertResult ktx = rig.Convert("big.png", {{"preset", "Ktx"}});
  ASSERT_TRUE(ktx.ok);
  std::vector<uint8_t> source = ReadBytes(rig.SourcePath("big.png"));
  SourceInfo info;
  std::string error;
  ASSERT_TRUE(ProbeSourceImage(source, "png", info, error)) << error;
  const uint64_t dds = EstimateConversionBytes(info, source.size());
  const uint64_t both = EstimateConversionBytes(info, source.size(), true);
  EXPECT_GE(both - dds, ReadBytes(ktx.outputPath).size());
}

}  // namespace
