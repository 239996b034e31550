// Cube maps from six faces and texture arrays from numbered files: one output each, its DDS
// header field by field (cube and array flags, the DX10 array size), each face or layer's
// pixels in its place, KTX2's faces and layers, every member a dependency, and the errors.
#include <gtest/gtest.h>

#include <algorithm>

#include "ConverterRig.h"
#include "Ktx2Reader.h"
#include "TestImages.h"

namespace {

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// A picture of its own for each member, so a face or layer in the wrong place shows.
RgbaImage MemberPicture(unsigned side, unsigned member) { return MakePhotoLike(side, side, false, 11 + member); }

// The RGBA8 levels of a legacy DDS (bytes B, G, R, A) or a DX10 one (R, G, B, A): the top
// level of member `member` when each member holds `mips` levels of a `side`-texel square.
std::vector<uint8_t> TopLevelOf(const std::vector<uint8_t>& dds, size_t header, unsigned side, unsigned mips, unsigned member,
                                bool bgra) {
  size_t chain = 0;
  for (unsigned level = 0; level < mips; ++level) chain += static_cast<size_t>(std::max(1u, side >> level)) * std::max(1u, side >> level) * 4;
  std::vector<uint8_t> top(dds.begin() + static_cast<std::ptrdiff_t>(header + member * chain),
                           dds.begin() + static_cast<std::ptrdiff_t>(header + member * chain + side * side * 4));
  if (bgra) {
    for (size_t i = 0; i < top.size(); i += 4) std::swap(top[i], top[i + 2]);
  }
  return top;
}

class TextureSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.SetPresets(
        "[Sky]\nformat=RGBA8\ncube=1\nsuffixes=_px\n"
        "[SkyBc]\nformat=BC1\ncube=1\ndx10=1\n"
        "[Frames]\nformat=RGBA8\narray=1\nsuffixes=_00\n");
  }
  ConverterRig rig;
};

TEST_F(TextureSetTest, ACubeMapOfSixFacesIsOneOutputFaceByFace) {
  const char* faces[] = {"sky_px.png", "sky_nx.png", "sky_py.png", "sky_ny.png", "sky_pz.png", "sky_nz.png"};
  for (unsigned f = 0; f < 6; ++f) ASSERT_TRUE(WritePng(rig.SourcePath(faces[f]), MemberPicture(16, f)));
  ConvertResult result = rig.Convert("sky_px.png");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  EXPECT_EQ(result.outputPath.substr(result.outputPath.size() - 7), "sky.dds");
  std::vector<uint8_t> dds = ReadBytes(result.outputPath);
  // Legacy header: 16x16, 5 levels, caps texture | complex | mipmap, caps2 cube map and all faces.
  ASSERT_GE(dds.size(), 128u);
  EXPECT_EQ(Word(dds, 12), 16u);
  EXPECT_EQ(Word(dds, 16), 16u);
  EXPECT_EQ(Word(dds, 28), 5u);
  EXPECT_EQ(Word(dds, 108), 0x1000u | 0x8u | 0x400000u);
  EXPECT_EQ(Word(dds, 112), 0xfe00u);
  EXPECT_EQ(dds.size(), 128u + 6 * 4 * (256 + 64 + 16 + 4 + 1));
  for (unsigned f = 0; f < 6; ++f) {
    SCOPED_TRACE(faces[f]);
    EXPECT_TRUE(TopLevelOf(dds, 128, 16, 5, f, true) == MemberPicture(16, f).rgba);
  }
  // Every face is a dependency of the one output.
  std::vector<std::string> used;
  for (const auto& [user, file] : rig.host.dependencies) {
    if (user == result.outputPath) used.push_back(file);
  }
  for (const char* face : faces) {
    EXPECT_EQ(std::count(used.begin(), used.end(), rig.SourcePath(face)), 1) << face;
  }
  ASSERT_EQ(result.statistics.size(), 1u);

  // DX10: the cube flag among the misc flags and an array size of one cube; KTX2: six faces.
  ConvertResult bc = rig.Convert("sky_px.png", {{"preset", "SkyBc"}});
  ASSERT_TRUE(bc.ok);
  std::vector<uint8_t> dx10 = ReadBytes(bc.outputPath);
  ASSERT_GE(dx10.size(), 148u);
  EXPECT_EQ(Word(dx10, 112), 0xfe00u);
  EXPECT_EQ(Word(dx10, 128), 72u);  // BC1_UNORM_SRGB
  EXPECT_EQ(Word(dx10, 132), 3u);   // TEXTURE2D
  EXPECT_EQ(Word(dx10, 136), 4u);   // TEXTURECUBE
  EXPECT_EQ(Word(dx10, 140), 1u);
  ConvertResult ktx = rig.Convert("sky_px.png", {{"preset", "SkyBc"}, {"container", "ktx2"}});
  ASSERT_TRUE(ktx.ok);
  EXPECT_EQ(ktx.outputPath.substr(ktx.outputPath.size() - 8), "sky.ktx2");
  Ktx2Contents file;
  std::string error;
  ASSERT_TRUE(ReadKtx2(ReadBytes(ktx.outputPath), file, error)) << error;
  EXPECT_EQ(file.faces, 6u);
  EXPECT_EQ(file.layers, 0u);
  ASSERT_EQ(file.levelCount, 5u);
  // Face by face and level by level, the DDS file's blocks.
  size_t at = 148;
  for (unsigned f = 0; f < 6; ++f) {
    for (unsigned level = 0; level < 5; ++level) {
      const std::vector<uint8_t>& image = file.images[level][f];
      ASSERT_LE(at + image.size(), dx10.size());
      EXPECT_TRUE(std::equal(image.begin(), image.end(), dx10.begin() + static_cast<std::ptrdiff_t>(at)))
          << "face " << f << " level " << level;
      at += image.size();
    }
  }
  EXPECT_EQ(at, dx10.size());
}

TEST_F(TextureSetTest, ANumberedSequenceIsOneArrayUpToItsFirstGap) {
  // frame_04 is missing: frame_05 is not a layer.
  for (unsigned layer : {0u, 1u, 2u, 3u, 5u}) {
    ASSERT_TRUE(WritePng(rig.SourcePath("frame_0" + std::to_string(layer) + ".png"), MemberPicture(8, layer)));
  }
  ConvertResult result = rig.Convert("frame_00.png");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  EXPECT_EQ(result.outputPath.substr(result.outputPath.size() - 9), "frame.dds");
  std::vector<uint8_t> dds = ReadBytes(result.outputPath);
  ASSERT_GE(dds.size(), 148u);
  EXPECT_EQ(Word(dds, 84), 0x30315844u);  // "DX10": only it holds an array
  EXPECT_EQ(Word(dds, 112), 0u);          // no cube map
  EXPECT_EQ(Word(dds, 128), 29u);         // R8G8B8A8_UNORM_SRGB
  EXPECT_EQ(Word(dds, 136), 0u);
  EXPECT_EQ(Word(dds, 140), 4u);
  EXPECT_EQ(dds.size(), 148u + 4 * 4 * (64 + 16 + 4 + 1));
  for (unsigned layer = 0; layer < 4; ++layer) {
    EXPECT_TRUE(TopLevelOf(dds, 148, 8, 4, layer, false) == MemberPicture(8, layer).rgba) << "layer " << layer;
  }
  size_t dependencies = 0;
  for (const auto& entry : rig.host.dependencies) dependencies += entry.first == result.outputPath ? 1 : 0;
  EXPECT_EQ(dependencies, 4u + 0u);  // the four layers (the rig's settings name no preset file)
  ConvertResult ktx = rig.Convert("frame_00.png", {{"container", "ktx2"}});
  ASSERT_TRUE(ktx.ok);
  Ktx2Contents file;
  std::string error;
  ASSERT_TRUE(ReadKtx2(ReadBytes(ktx.outputPath), file, error)) << error;
  EXPECT_EQ(file.layers, 4u);
  EXPECT_EQ(file.faces, 1u);
  ASSERT_EQ(file.images[0].size(), 4u);
  for (unsigned layer = 0; layer < 4; ++layer) {
    EXPECT_TRUE(file.images[0][layer] == MemberPicture(8, layer).rgba) << "layer " << layer;
  }
}

TEST_F(TextureSetTest, MissingOrMismatchedMembersFailNamingThem) {
  for (const char* face : {"a_px.png", "a_nx.png", "a_py.png", "a_ny.png", "a_pz.png"}) {
    ASSERT_TRUE(WritePng(rig.SourcePath(face), MemberPicture(8, 0)));
  }
  ASSERT_TRUE(WritePng(rig.SourcePath("b_px.png"), MakePhotoLike(8, 4, false)));
  ASSERT_TRUE(WritePng(rig.SourcePath("plain.png"), MemberPicture(8, 0)));
  const struct {
    const char* file;
    std::map<std::string, std::string> keys;
    const char* reason;
  } cases[] = {
      {"a_px.png", {}, "a_nz.png: cannot open the file"},
      {"b_px.png", {{"preset", "Sky"}}, "b_nx.png: cannot open the file"},
      {"plain.png", {{"preset", "Sky"}}, "a cube map is converted from its +X face, a name ending in _px"},
      {"plain.png", {{"preset", "Frames"}}, "a texture array is converted from its first layer, a name ending in a number"},
      {"a_px.png", {{"array", "1"}}, "cube and array are both set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ConvertResult result = rig.Convert(c.file, c.keys);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_NE(result.errors[0].find(c.reason), std::string::npos) << result.errors[0];
  }
  // Faces of different sizes, and faces that are not square.
  for (const char* face : {"c_px.png", "c_nx.png", "c_py.png", "c_ny.png", "c_pz.png"}) {
    ASSERT_TRUE(WritePng(rig.SourcePath(face), MemberPicture(8, 0)));
  }
  ASSERT_TRUE(WritePng(rig.SourcePath("c_nz.png"), MemberPicture(4, 0)));
  ConvertResult sizes = rig.Convert("c_px.png");
  ASSERT_EQ(sizes.errors.size(), 1u);
  EXPECT_NE(sizes.errors[0].find("c_nz.png is 4x4, c_px.png 8x8 (the images of a cube map share one size)"), std::string::npos)
      << sizes.errors[0];
  for (const char* face : {"d_px.png", "d_nx.png", "d_py.png", "d_ny.png", "d_pz.png", "d_nz.png"}) {
    ASSERT_TRUE(WritePng(rig.SourcePath(face), MakePhotoLike(8, 4, false)));
  }
  ConvertResult square = rig.Convert("d_px.png");
  ASSERT_EQ(square.errors.size(), 1u);
  EXPECT_NE(square.errors[0].find("(the faces of a cube map are square)"), std::string::npos) << square.errors[0];
  EXPECT_TRUE(rig.OutputEntries().empty());
}

}  // namespace
