// The converter driven through its plug-in interfaces: formats, mip chains, presets, naming,
// statistics and determinism.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>

#include "ConverterRig.h"
#include "TestImages.h"

namespace {

constexpr const char* kPresets =
    "[Default]\nformat=auto\n"
    "[Colour]\nformat=BC1\nsuffixes=_diff, _col\n"
    "[NormalMap]\nformat=BC5\nnormalmap=1\nsrgb=0\nsuffixes=_ddn\n"
    "[Alpha]\nformat=BC3\nsuffixes=_alpha\n"
    "[Mask]\nformat=BC4\nsrgb=0\nsuffixes=_mask\n"
    "[Raw]\nformat=RGBA8\nmipmaps=0\n"
    "[RawMips]\nformat=RGBA8\n"
    "[Linear]\nformat=RGBA8\nsrgb=0\n"
    "[Half]\nformat=RGBA8\nreduce=2\n"
    "[HalfOnly]\nformat=RGBA8\nreduce=1\nmipmaps=no\n"
    "[Tiny]\nformat=BC1\nreduce=99\n"
    "[FlatNormals]\nformat=RGBA8\nnormalmap=true\n";

std::vector<std::string> SplitTabs(const std::string& text) {
  std::vector<std::string> columns;
  size_t start = 0;
  for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', start)) {
    columns.push_back(text.substr(start, tab - start));
    start = tab + 1;
  }
  columns.push_back(text.substr(start));
  return columns;
}

class TextureConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(rig.convertor, nullptr);
    rig.SetPresets(kPresets);
  }
  ConverterRig rig;
};

TEST_F(TextureConverterTest, RegistersItsKeysPlatformsAndExtensions) {
  ASSERT_EQ(rig.host.convertors.size(), 1u);
  EXPECT_TRUE(rig.host.keys.count("preset"));
  EXPECT_TRUE(rig.host.keys.count("memory"));
  for (const char* key : {"format", "quality", "mipmaps", "srgb", "normalmap", "dx10", "alphatest", "premultiply", "reduce"}) {
    EXPECT_TRUE(rig.host.keys.count(key)) << key;
  }
  EXPECT_TRUE(rig.convertor->SupportsMultiThreading());
  ASSERT_EQ(rig.convertor->GetNumPlatforms(), 2);
  EXPECT_EQ(rig.convertor->GetPlatform(0), ePlatformPC);
  EXPECT_EQ(rig.convertor->GetPlatform(1), ePlatformXBOX);
  std::vector<std::string> extensions;
  for (int i = 0; i < rig.convertor->GetNumExt(); ++i) extensions.push_back(rig.convertor->GetExt(i));
  EXPECT_EQ(extensions, (std::vector<std::string>{"tif", "tiff", "png", "tga", "jpg", "jpeg", "bmp", "psd", "hdr", "exr"}));
}

struct FormatCase {
  const char* preset;
  const char* expectedFormat;
  bool alphaSource;
  bool normalSource;
  const char* channels;  // compared against the source
  double minimumPsnr;    // 999: exact
};

TEST_F(TextureConverterTest, EveryFormatDecodesCloseToItsSource) {
  const FormatCase cases[] = {
      {"RawMips", "RGBA8", true, false, "rgba", 999.0},
      {"Colour", "BC1", false, false, "rgb", 34.0},
      {"Default", "BC1", false, false, "rgb", 34.0},
      {"Default", "BC3", true, false, "rgba", 35.0},
      {"Alpha", "BC3", true, false, "a", 46.0},
      {"Mask", "BC4", false, false, "r", 47.0},
      {"NormalMap", "BC5", false, true, "rg", 45.0},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " " + c.expectedFormat);
    RgbaImage source = c.normalSource ? MakeNormalMap(128, 64) : MakePhotoLike(128, 64, c.alphaSource);
    ASSERT_TRUE(WritePng(rig.SourcePath("wall.png"), source));
    ConvertResult result = rig.Convert("wall.png", {{"preset", c.preset}});
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.errors.empty());
    DdsTexture texture = rig.ReadOutput(result);
    EXPECT_EQ(texture.format, c.expectedFormat);
    EXPECT_EQ(texture.width, 128u);
    EXPECT_EQ(texture.height, 64u);
    EXPECT_EQ(texture.mipCount, 8u);  // 128x64 down to 1x1
    ASSERT_EQ(texture.levels.size(), 8u);
    EXPECT_EQ(texture.levels.back().width, 1u);
    EXPECT_EQ(texture.levels.back().height, 1u);
    EXPECT_NE(texture.caps & 0x400000, 0u) << "mipmap caps";
    EXPECT_NE(texture.flags & 0x20000, 0u) << "mip count flag";
    double psnr = Psnr(texture.levels[0], source, c.channels);
    EXPECT_GE(psnr, c.minimumPsnr);
  }
}

TEST_F(TextureConverterTest, EverySourceFormatIsRead) {
  RgbaImage source = MakePhotoLike(64, 32, false);
  struct SourceCase {
    const char* fileName;
    bool (*write)(const std::string&, const RgbaImage&);
    double minimumPsnr;
  };
  const SourceCase cases[] = {
      {"a.png", [](const std::string& p, const RgbaImage& i) { return WritePng(p, i); }, 999.0},
      {"a.tga", [](const std::string& p, const RgbaImage& i) { return WriteTga(p, i); }, 999.0},
#if !defined(_WIN32)  // no TIFF writer without libtiff
      {"a.tif", [](const std::string& p, const RgbaImage& i) { return WriteTiff(p, i, TiffOptions{}); }, 999.0},
      {"a.tiff", [](const std::string& p, const RgbaImage& i) { return WriteTiff(p, i, TiffOptions{}); }, 999.0},
#endif
      {"a.jpg", [](const std::string& p, const RgbaImage& i) { return WriteJpeg(p, i); }, 30.0},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.fileName);
    ASSERT_TRUE(c.write(rig.SourcePath(c.fileName), source));
    ConvertResult result = rig.Convert(c.fileName, {{"preset", "Raw"}});
    ASSERT_TRUE(result.ok);
    DdsTexture texture = rig.ReadOutput(result);
    EXPECT_EQ(texture.mipCount, 1u);
    EXPECT_EQ(texture.flags & 0x20000, 0u) << "no mip count flag without mips";
    EXPECT_GE(Psnr(texture.levels[0], source, "rgb"), c.minimumPsnr);
  }
}

TEST_F(TextureConverterTest, MipChainsOfOddAndReducedSources) {
  struct ChainCase {
    const char* preset;
    std::vector<std::pair<unsigned, unsigned>> sizes;
    const char* reduceColumn;
  };
  const ChainCase cases[] = {
      {"RawMips", {{100, 60}, {50, 30}, {25, 15}, {12, 7}, {6, 3}, {3, 1}, {1, 1}}, "0"},
      {"Half", {{25, 15}, {12, 7}, {6, 3}, {3, 1}, {1, 1}}, "2"},
      {"HalfOnly", {{50, 30}}, "1"},
      {"Tiny", {{1, 1}}, "6"},
  };
  ASSERT_TRUE(WriteTga(rig.SourcePath("sign.tga"), MakePhotoLike(100, 60, false)));
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.preset);
    ConvertResult result = rig.Convert("sign.tga", {{"preset", c.preset}});
    ASSERT_TRUE(result.ok);
    DdsTexture texture = rig.ReadOutput(result);
    std::vector<std::pair<unsigned, unsigned>> sizes;
    for (const RgbaImage& level : texture.levels) sizes.emplace_back(level.width, level.height);
    EXPECT_EQ(sizes, c.sizes);
    ASSERT_EQ(result.statistics.size(), 1u);
    std::vector<std::string> columns = SplitTabs(result.statistics[0].info);
    ASSERT_EQ(columns.size(), 8u);
    EXPECT_EQ(columns[0], std::to_string(c.sizes[0].first));
    EXPECT_EQ(columns[1], std::to_string(c.sizes[0].second));
    EXPECT_EQ(columns[3], std::to_string(c.sizes.size()));
    EXPECT_EQ(columns[6], c.reduceColumn);
  }
}

TEST_F(TextureConverterTest, ColourMipsAreFilteredInLinearLight) {
  ASSERT_TRUE(WritePng(rig.SourcePath("checker.png"), MakeCheckerboard(8, 8)));
  // Half black, half white is 0.5 in linear light, which sRGB encodes as 188; averaging the
  // encoded values would give 128.
  ConvertResult srgb = rig.Convert("checker.png", {{"preset", "RawMips"}});
  ASSERT_TRUE(srgb.ok);
  DdsTexture srgbTexture = rig.ReadOutput(srgb);
  ASSERT_EQ(srgbTexture.levels.size(), 4u);
  EXPECT_EQ(srgbTexture.levels[0].rgba, MakeCheckerboard(8, 8).rgba);
  for (size_t level = 1; level < 4; ++level) {
    EXPECT_EQ(srgbTexture.levels[level].rgba[0], 188) << "level " << level;
  }
  ConvertResult linear = rig.Convert("checker.png", {{"preset", "Linear"}});
  ASSERT_TRUE(linear.ok);
  EXPECT_EQ(rig.ReadOutput(linear).levels.at(1).rgba[0], 128);
}

TEST_F(TextureConverterTest, TransparentTexelsDoNotBleedIntoMips) {
  // Left column opaque blue, right column fully transparent red: the mip must stay blue.
  RgbaImage source{2, 2, {0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0}};
  ASSERT_TRUE(WritePng(rig.SourcePath("edge.png"), source));
  ConvertResult result = rig.Convert("edge.png", {{"preset", "RawMips"}});
  ASSERT_TRUE(result.ok);
  DdsTexture texture = rig.ReadOutput(result);
  ASSERT_EQ(texture.levels.size(), 2u);
  EXPECT_EQ(texture.levels[1].rgba, (std::vector<uint8_t>{0, 0, 255, 128}));
}

TEST_F(TextureConverterTest, Bc3KeepsThreeLevelAlphaExactly) {
  // Cut-outs with soft edges hold 0, 128 and 255 in one block: only the six-value alpha mode
  // (with its fixed 0 and 255) stores all three exactly.
  RgbaImage source = MakePhotoLike(32, 32, false);
  for (size_t i = 3; i < source.rgba.size(); i += 4) source.rgba[i] = std::array<uint8_t, 3>{0, 128, 255}[(i / 4) % 3];
  ASSERT_TRUE(WritePng(rig.SourcePath("cutout_alpha.png"), source));
  ConvertResult result = rig.Convert("cutout_alpha.png");
  ASSERT_TRUE(result.ok);
  DdsTexture texture = rig.ReadOutput(result);
  EXPECT_EQ(texture.format, "BC3");
  EXPECT_EQ(Psnr(texture.levels.at(0), source, "a"), 999.0);
}

TEST_F(TextureConverterTest, NormalMapMipsAreRenormalised) {
  RgbaImage source = MakeNormalMap(64, 64);
  ASSERT_TRUE(WritePng(rig.SourcePath("bumps_ddn.png"), source));
  ConvertResult result = rig.Convert("bumps_ddn.png", {{"preset", "FlatNormals"}});
  ASSERT_TRUE(result.ok);
  DdsTexture texture = rig.ReadOutput(result);
  ASSERT_EQ(texture.levels.size(), 7u);
  EXPECT_EQ(texture.levels[0].rgba, source.rgba);
  for (size_t level = 1; level < texture.levels.size(); ++level) {
    const std::vector<uint8_t>& texels = texture.levels[level].rgba;
    for (size_t i = 0; i < texels.size(); i += 4) {
      double x = texels[i] / 127.5 - 1.0, y = texels[i + 1] / 127.5 - 1.0, z = texels[i + 2] / 127.5 - 1.0;
      ASSERT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0, 0.015) << "level " << level << " texel " << i / 4;
    }
  }
}

TEST_F(TextureConverterTest, PresetIsChosenByKeySuffixDefaultOrBuiltIn) {
  struct PresetCase {
    const char* presets;
    const char* fileName;
    const char* key;  // value of "preset", or null
    const char* expectedPreset;
    const char* expectedFormat;
  };
  const PresetCase cases[] = {
      {kPresets, "rock_DDN.png", nullptr, "NormalMap", "BC5"},
      {kPresets, "rock_col.png", nullptr, "Colour", "BC1"},
      {kPresets, "rock_ddn.png", "mask", "Mask", "BC4"},
      {kPresets, "rock.png", nullptr, "Default", "BC1"},
      {kPresets, "rock_ddn_x.png", nullptr, "Default", "BC1"},
      {"[Other]\nformat=BC4\nsuffixes=_zz\n", "rock.png", nullptr, "", "BC1"},
      {"", "rock.png", nullptr, "", "BC1"},
      {"[Default]\nformat=RGBA8\n[Default]\nformat=BC4\n", "rock.png", nullptr, "Default", "RGBA8"},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " with presets " + c.presets);
    rig.SetPresets(c.presets);
    ASSERT_TRUE(WritePng(rig.SourcePath(c.fileName), MakePhotoLike(32, 32, false)));
    std::map<std::string, std::string> keys;
    if (c.key != nullptr) keys["preset"] = c.key;
    ConvertResult result = rig.Convert(c.fileName, keys);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.statistics.size(), 1u);
    EXPECT_EQ(result.statistics[0].preset, c.expectedPreset);
    DdsTexture texture = rig.ReadOutput(result);
    EXPECT_EQ(texture.format, c.expectedFormat);
    EXPECT_EQ(texture.mipCount, 6u);
  }
}

TEST_F(TextureConverterTest, RunOptionsSetPresetKeysOverThePreset) {
  // The run's settings (command line, rc.ini) win key by key; the preset still names the file's
  // preset and gives every key they leave out.
  struct OptionCase {
    const char* fileName;
    std::map<std::string, std::string> keys;
    const char* expectedPreset;
    const char* expectedFormat;
    unsigned expectedWidth;
    unsigned expectedMips;
  };
  const OptionCase cases[] = {
      {"rock_col.png", {}, "Colour", "BC1", 32, 6},
      {"rock_col.png", {{"format", "BC3"}}, "Colour", "BC3", 32, 6},
      {"rock_col.png", {{"mipmaps", "0"}}, "Colour", "BC1", 32, 1},
      {"rock_col.png", {{"FORMAT", "bc4"}, {"srgb", "0"}}, "Colour", "BC4", 32, 6},
      {"rock_col.png", {{"reduce", "1"}}, "Colour", "BC1", 16, 5},
      {"rock_col.png", {{"rdo", "1.5"}}, "Colour", "BC1", 32, 6},
      {"rock.png", {{"preset", "Raw"}, {"mipmaps", "yes"}}, "Raw", "RGBA8", 32, 6},
      {"rock.png", {{"preset", "HalfOnly"}, {"reduce", "0"}}, "HalfOnly", "RGBA8", 32, 1},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " with " + std::to_string(c.keys.size()) + " options, first " +
                 (c.keys.empty() ? "" : c.keys.begin()->first));
    ASSERT_TRUE(WritePng(rig.SourcePath(c.fileName), MakePhotoLike(32, 32, false)));
    ConvertResult result = rig.Convert(c.fileName, c.keys);
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    ASSERT_EQ(result.statistics.size(), 1u);
    EXPECT_EQ(result.statistics[0].preset, c.expectedPreset);
    DdsTexture texture = rig.ReadOutput(result);
    EXPECT_EQ(texture.format, c.expectedFormat);
    EXPECT_EQ(texture.width, c.expectedWidth);
    EXPECT_EQ(texture.mipCount, c.expectedMips);
  }
  // A bad value fails the file, naming the option and what it may be.
  ASSERT_TRUE(WritePng(rig.SourcePath("bad.png"), MakePhotoLike(8, 8, false)));
  const std::pair<const char*, const char*> bad[] = {{"format", "BC9"}, {"reduce", "-1"}, {"mipmaps", "sometimes"}, {"rdo", "-1"}};
  for (const auto& [key, value] : bad) {
    SCOPED_TRACE(key);
    ConvertResult result = rig.Convert("bad.png", {{key, value}});
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], result.sourcePath + ": option '" + key + "' has the value '" + value + "' (expected " +
                                    (std::string(key) == "format" ? "RGBA8, BC1, BC1A, BC3, BC4, BC5, BC6H, BC7, RGBA16F or auto"
                                     : std::string(key) == "reduce" ? "a count of halvings, 0 or more"
                                     : std::string(key) == "rdo"
                                         ? "0 for off, or a lambda such as 1 (larger: smaller compressed files, lower quality)"
                                                                    : "0 or 1") +
                                    ")");
  }
}

TEST_F(TextureConverterTest, Bc1aMakesTexelsBelowHalfAlphaTransparent) {
  // Cut-out alpha of every kind of block: opaque, transparent, mixed; values on both sides of
  // the threshold. Decoded, a texel is transparent exactly when its alpha is below 128; the
  // opaque ones keep their colour; opaque blocks are BC1's own.
  RgbaImage image = MakePhotoLike(32, 32, false, 6);
  const uint8_t alphas[] = {0, 60, 127, 128, 200, 255};
  for (unsigned y = 0; y < 32; ++y) {
    for (unsigned x = 0; x < 32; ++x) {
      uint8_t& alpha = image.rgba[(y * 32 + x) * 4 + 3];
      alpha = y < 8 ? 255 : y < 16 ? 0 : alphas[(x * 7 + y * 3) % 6];
    }
  }
  ASSERT_TRUE(WritePng(rig.SourcePath("fence.png"), image));
  for (const char* quality : {"fast", "thorough"}) {
    SCOPED_TRACE(quality);
    ConvertResult cutout = rig.Convert("fence.png", {{"format", "BC1A"}, {"quality", quality}, {"mipmaps", "0"}});
    ASSERT_TRUE(cutout.ok);
    std::vector<uint8_t> cutoutBytes = ReadBytes(cutout.outputPath);
    DdsTexture texture = rig.ReadOutput(cutout);
    ASSERT_EQ(texture.format, "BC1");  // DXT1: its three-colour mode holds the transparent texels
    const RgbaImage& decoded = texture.levels.at(0);
    RgbaImage opaqueSource = image, opaqueDecoded = decoded;
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
      bool transparent = image.rgba[i + 3] < 128;
      ASSERT_EQ(decoded.rgba[i + 3], transparent ? 0 : 255) << "texel " << i / 4;
      if (transparent) {
        for (int c = 0; c < 4; ++c) opaqueSource.rgba[i + c] = opaqueDecoded.rgba[i + c] = 0;
      } else {
        opaqueSource.rgba[i + 3] = 255;
      }
    }
    EXPECT_GT(Psnr(opaqueSource, opaqueDecoded, "rgb"), 30.0);
    ASSERT_EQ(cutout.statistics.size(), 1u);
    std::vector<std::string> columns = SplitTabs(cutout.statistics[0].info);
    EXPECT_EQ(columns.at(2), "1");
    EXPECT_EQ(columns.at(5), "BC1A");
    // The first two block rows are opaque: the same bytes as BC1.
    ConvertResult plain = rig.Convert("fence.png", {{"format", "BC1"}, {"quality", quality}, {"mipmaps", "0"}});
    ASSERT_TRUE(plain.ok);
    std::vector<uint8_t> plainBytes = ReadBytes(plain.outputPath);
    EXPECT_TRUE(std::equal(plainBytes.begin() + 128, plainBytes.begin() + 128 + 2 * 8 * 8, cutoutBytes.begin() + 128));
  }
}

TEST_F(TextureConverterTest, Bc3KeepsColourBesideVisibleTexelsForFiltering) {
  // Cut-outs whose edges fall inside blocks: transparent texels next to visible ones keep a
  // colour near the source's (bilinear filtering mixes it into the visible edge), and visible
  // colour stays as close as before; transparent texels far from any visible one stay free.
  RgbaImage image = MakePhotoLike(64, 64, false, 8);
  for (unsigned y = 0; y < 64; ++y) {
    for (unsigned x = 0; x < 64; ++x) {
      unsigned dx = x > 32 ? x - 32 : 32 - x, dy = y > 32 ? y - 32 : 32 - y;
      uint8_t* texel = &image.rgba[(y * 64 + x) * 4];
      texel[3] = dx * dx + dy * dy < 22 * 22 ? 255 : 0;
      // Under alpha 0 an author's dark matte, unlike the visible colours beside it.
      if (texel[3] == 0) texel[0] = texel[1] = 0, texel[2] = 40;
    }
  }
  ASSERT_TRUE(WritePng(rig.SourcePath("leaf.png"), image));
  ConvertResult result = rig.Convert("leaf.png", {{"format", "BC3"}, {"quality", "thorough"}, {"mipmaps", "0"}});
  ASSERT_TRUE(result.ok);
  DdsTexture texture = rig.ReadOutput(result);
  const RgbaImage& decoded = texture.levels.at(0);
  double besideError = 0, visibleError = 0;
  size_t beside = 0, visible = 0;
  for (unsigned y = 0; y < 64; ++y) {
    for (unsigned x = 0; x < 64; ++x) {
      size_t at = (y * 64 + x) * 4;
      double error = 0;
      for (int c = 0; c < 3; ++c) error += (image.rgba[at + c] - decoded.rgba[at + c]) * (image.rgba[at + c] - decoded.rgba[at + c]);
      if (image.rgba[at + 3] > 0) {
        visibleError += error;
        ++visible;
        continue;
      }
      bool next = false;
      for (int ny = -1; ny <= 1; ++ny) {
        for (int nx = -1; nx <= 1; ++nx) {
          int xx = static_cast<int>(x) + nx, yy = static_cast<int>(y) + ny;
          next = next || (xx >= 0 && yy >= 0 && xx < 64 && yy < 64 && image.rgba[(yy * 64 + xx) * 4 + 3] > 0);
        }
      }
      if (next) {
        besideError += error;
        ++beside;
      }
    }
  }
  auto psnr = [](double error, size_t count) { return 10 * std::log10(255.0 * 255.0 * 3 * count / error); };
  // Counted by alpha alone, the colour beside the edge came out 19.5 dB from the source.
  EXPECT_GT(psnr(besideError, beside), 25.0);
  EXPECT_GT(psnr(visibleError, visible), 33.5);
}

TEST_F(TextureConverterTest, OutputIsNamedAfterTheEffectiveFileName) {
  ASSERT_TRUE(WritePng(rig.SourcePath("a.b.png"), MakePhotoLike(8, 8, false)));
  struct NameCase {
    const char* effective;
    const char* expected;
  };
  const NameCase cases[] = {{"a.b.png", "a.b.dds"}, {"renamed.tga", "renamed.dds"}, {"plain", "plain.dds"}};
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.effective);
    ConvertResult result = rig.Convert("a.b.png", {}, nullptr, c.effective);
    ASSERT_TRUE(result.ok);
    // The SDK joins the output folder and name with the system's separator.
#if defined(_WIN32)
    EXPECT_EQ(result.outputPath, rig.OutputFolder() + "\\" + c.expected);
#else
    EXPECT_EQ(result.outputPath, rig.OutputFolder() + "/" + c.expected);
#endif
  }
  EXPECT_EQ(rig.OutputEntries(), (std::vector<std::string>{"a.b.dds", "plain.dds", "renamed.dds"}));
}

TEST_F(TextureConverterTest, ReportsStatisticsAndTheDependency) {
  ASSERT_TRUE(WritePng(rig.SourcePath("leaf_alpha.png"), MakePhotoLike(128, 64, true)));
  ASSERT_TRUE(WritePng(rig.SourcePath("stone.png"), MakePhotoLike(64, 64, false)));
  ConvertResult leaf = rig.Convert("leaf_alpha.png");
  ConvertResult stone = rig.Convert("stone.png", {{"preset", "Half"}});
  ASSERT_TRUE(leaf.ok);
  ASSERT_TRUE(stone.ok);
  ASSERT_EQ(leaf.statistics.size(), 1u);
  const FileSizeRecord& record = leaf.statistics[0];
  // BC3 128x64 with mips: 8192 + 2048 + 512 + 128 + 32 + 3 * 16 bytes = 10960 -> 11 KB.
  EXPECT_EQ(record.info, "128\t64\t1\t8\t11\tBC3\t0\t0");
  EXPECT_EQ(record.preset, "Alpha");
  EXPECT_EQ(record.destinationPath, leaf.outputPath);
  EXPECT_EQ(record.sourceKB, (ReadBytes(leaf.sourcePath).size() + 1023) / 1024);
  EXPECT_EQ(record.destinationKB, (10960u + 128u + 1023u) / 1024);
  // RGBA8 16x16 with mips: (256 + 64 + 16 + 4 + 1) * 4 bytes = 1364 -> 2 KB; opaque.
  EXPECT_EQ(stone.statistics.at(0).info, "16\t16\t0\t5\t2\tRGBA8\t2\t0");
  EXPECT_EQ(rig.host.dependencies,
            (std::vector<std::pair<std::string, std::string>>{{leaf.outputPath, leaf.sourcePath},
                                                              {stone.outputPath, stone.sourcePath}}));
}

TEST_F(TextureConverterTest, OutputIsByteIdenticalAcrossRunsAndThreads) {
#if defined(_WIN32)  // no TIFF writer without libtiff: the mask is a PNG there
  const std::vector<std::string> files = {"a.png", "b_ddn.png", "c_alpha.tga", "d_mask.png", "e.jpg", "f.png"};
#else
  const std::vector<std::string> files = {"a.png", "b_ddn.png", "c_alpha.tga", "d_mask.tif", "e.jpg", "f.png"};
#endif
  ASSERT_TRUE(WritePng(rig.SourcePath(files[0]), MakePhotoLike(96, 80, false, 1)));
  ASSERT_TRUE(WritePng(rig.SourcePath(files[1]), MakeNormalMap(64, 64)));
  ASSERT_TRUE(WriteTga(rig.SourcePath(files[2]), MakePhotoLike(100, 60, true, 2)));
#if defined(_WIN32)
  ASSERT_TRUE(WritePng(rig.SourcePath(files[3]), MakePhotoLike(48, 48, false, 3), 3));
#else
  ASSERT_TRUE(WriteTiff(rig.SourcePath(files[3]), MakePhotoLike(48, 48, false, 3), TiffOptions{}));
#endif
  ASSERT_TRUE(WriteJpeg(rig.SourcePath(files[4]), MakePhotoLike(64, 32, false, 4)));
  ASSERT_TRUE(WritePng(rig.SourcePath(files[5]), MakePhotoLike(33, 17, true, 5)));

  auto convertAll = [&](unsigned threadCount) {
    std::vector<ICompiler*> compilers;
    for (unsigned t = 0; t < threadCount; ++t) compilers.push_back(rig.convertor->CreateCompiler());
    std::vector<std::thread> threads;
    std::vector<int> failures(threadCount, 0);
    for (unsigned t = 0; t < threadCount; ++t) {
      threads.emplace_back([&, t] {
        for (size_t i = t; i < files.size(); i += threadCount) failures[t] += rig.Convert(files[i], {}, compilers[t]).ok ? 0 : 1;
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (ICompiler* compiler : compilers) compiler->Release();
    std::vector<std::vector<uint8_t>> outputs;
    for (const std::string& file : files) outputs.push_back(ReadBytes(rig.OutputFolder() + "/" + file.substr(0, file.rfind('.')) + ".dds"));
    for (int failed : failures) EXPECT_EQ(failed, 0);
    return outputs;
  };
  std::vector<std::vector<uint8_t>> single = convertAll(1);
  for (const std::vector<uint8_t>& output : single) EXPECT_GT(output.size(), 128u);
  EXPECT_EQ(convertAll(4), single);
  EXPECT_EQ(convertAll(1), single);
  EXPECT_EQ(rig.OutputEntries().size(), files.size()) << "no temporary files are left";
}

}  // namespace
