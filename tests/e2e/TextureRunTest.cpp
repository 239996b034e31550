// The texture converter run by rc over the example assets, as the README's main job runs it
// (where the build has no example assets, the Windows one, over sources the test writes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "E2eFiles.h"
#include "RcRunner.h"
#include "TextureSources.h"
#include "Transcript.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuiltBin = RC_BIN_DIR;
const fs::path kTexturePlugin = kBuiltBin / "ZurozidoVavidareTexture.dll";
const fs::path kExampleAssets = kBuiltBin.parent_path() / "example-assets";

// Every file below `folder`, by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).generic_string()] = ReadFile(entry.path());
    }
  }
  return files;
}

// Sources of every format stb_image_write can write, with and without alpha, named so the
// example presets pick several of them (_ui, _alpha, _ddn), in sub-folders.
void WriteOwnSources(const fs::path& folder) {
  const TexturePicture opaque = GradientPicture(40, 24, false);
  const TexturePicture translucent = GradientPicture(33, 17, true);
  const struct {
    const char* name;
    const TexturePicture& picture;
    SourceKind kind;
  } sources[] = {
      {"environment/wall.png", opaque, SourceKind::Png},
      {"environment/wall_ddn.png", opaque, SourceKind::Png},
      {"environment/grass.jpg", opaque, SourceKind::Jpeg},
      {"environment/sky.tga", opaque, SourceKind::TgaRunLength},
      {"props/fence_alpha.png", translucent, SourceKind::Png},
      {"props/crate.bmp", opaque, SourceKind::Bmp},
      {"props/glass.bmp", translucent, SourceKind::Bmp},
      {"ui/button_ui.tga", translucent, SourceKind::Tga},
      {"ui/logo.jpeg", opaque, SourceKind::Jpeg},
      {"icon.tga", translucent, SourceKind::TgaRunLength},
  };
  for (const auto& source : sources) {
    ASSERT_TRUE(WriteTextureSource(folder / source.name, source.picture, source.kind)) << source.name;
  }
}

class TextureRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTexturePlugin)) GTEST_SKIP() << "the texture converter is not part of this build";
    fs::copy_file(kTexturePlugin, rc.BinDir() / kTexturePlugin.filename());
    fs::copy_file(kBuiltBin / "rc_presets.ini", rc.BinDir() / "rc_presets.ini");
    rc.WriteIni("[Common]\npresetcfg=rc_presets.ini\n");
    if (fs::exists(kExampleAssets)) {
      fs::copy(kExampleAssets, rc.Root() / "src", fs::copy_options::recursive);
    } else {
      WriteOwnSources(rc.Root() / "src");
    }
  }

  RcResult Convert(const std::string& threads, const std::string& target) {
    return rc.Run({"src/", "/p=PC", threads, "/targetroot=" + target});
  }

  RcRunner rc;
};

// Preset keys given to the run (rc.ini's [Common], the command line over it) win over the
// preset's for that run; the converter registers them, so the usage lists them and no note
// calls them unused.
TEST_F(TextureRunTest, PresetKeysOfTheRunOverrideThePresets) {
  ASSERT_TRUE(WriteTextureSource(rc.Root() / "one" / "wall.png", GradientPicture(32, 16, false), SourceKind::Png));
  rc.WriteIni("[Common]\npresetcfg=rc_presets.ini\nformat=BC3\n");
  const auto header = [&](const std::string& target) {
    const std::string dds = ReadFile(rc.Root() / target / "wall.dds");
    EXPECT_GE(dds.size(), 148u) << target;
    const auto u32 = [&](size_t at) {
      return dds.size() < at + 4 ? 0u : static_cast<uint32_t>(static_cast<uint8_t>(dds[at]) | static_cast<uint8_t>(dds[at + 1]) << 8 |
                                                           static_cast<uint8_t>(dds[at + 2]) << 16 |
                                                           static_cast<uint32_t>(static_cast<uint8_t>(dds[at + 3])) << 24);
    };
    // The FourCC, the mip count and (DX10 files) the DXGI format.
    return std::make_tuple(dds.size() < 88 ? std::string() : dds.substr(84, 4), u32(28), u32(128));
  };
  const RcResult fromIni = rc.Run({"one/", "/p=PC", "/targetroot=ini"});
  EXPECT_EQ(fromIni.exitCode, 0) << fromIni.out;
  const auto [iniFourCc, iniMips, iniDxgi] = header("ini");
  EXPECT_EQ(iniFourCc, "DXT5");
  EXPECT_EQ(iniMips, 6u);
  const RcResult fromLine = rc.Run({"one/", "/p=PC", "/format=BC7", "/mipmaps=0", "/targetroot=line"});
  EXPECT_EQ(fromLine.exitCode, 0) << fromLine.out;
  const auto [lineFourCc, lineMips, lineDxgi] = header("line");
  EXPECT_EQ(lineFourCc, "DX10");
  EXPECT_EQ(lineMips, 1u);
  EXPECT_EQ(lineDxgi, 99u);  // BC7_UNORM_SRGB: the example presets' srgb stays
  EXPECT_EQ(fromLine.out.find("was not used"), std::string::npos) << fromLine.out;
  const RcResult usage = rc.Run({});
  for (const char* key : {"/format =", "/mipmaps =", "/quality =", "/reduce ="}) {
    EXPECT_EQ(CountContaining(Lines(usage.out), key), 1) << key << "\n" << usage.out;
  }
}

#if !defined(_WIN32)
// Large files that are not images, or claim more than the budget, are refused from their first
// bytes: the converter never reads them whole. Sparse files, so the disk holds a few kilobytes.
TEST_F(TextureRunTest, LargeJunkSourcesAreRefusedWithoutBeingRead) {
  constexpr uintmax_t kGigabyte = uintmax_t{1} << 30;
  // A TGA header (true colour, 32 bits) claiming 16384x16384, which 64 MB cannot hold.
  std::string forgedTga(18, '\0');
  forgedTga[2] = 2;
  forgedTga[12] = forgedTga[14] = 0;
  forgedTga[13] = forgedTga[15] = 0x40;
  forgedTga[16] = 32;
  std::string noise(4096, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const struct {
    const char* name;
    const std::string& start;
    uintmax_t size;
    const char* reason;
  } cases[] = {
      {"junk1.psd", noise, kGigabyte, "not a TIFF, PNG, TGA or JPEG image"},
      {"junk2.psd", noise, kGigabyte, "not a TIFF, PNG, TGA or JPEG image"},
      {"junk3.psd", noise, kGigabyte, "not a TIFF, PNG, TGA or JPEG image"},
      {"junk4.psd", noise, kGigabyte, "not a TIFF, PNG, TGA or JPEG image"},
      {"zeros.tga", std::string(), 2 * kGigabyte, "TGA image type 0 is not supported"},
      {"forged.tga", forgedTga, 2 * kGigabyte, "converting the 16384x16384 image needs about"},
  };
  for (const auto& c : cases) {
    const fs::path path = rc.Root() / "junk" / c.name;
    WriteTextFile(path, c.start);
    fs::resize_file(path, c.size);
  }
  const RcResult result = rc.Run({"junk/", "/p=PC", "/threads=4", "/memory=64", "/targetroot=out"});
  EXPECT_NE(result.exitCode, 0) << result.out;
  const auto lines = Lines(result.out);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CountContaining(lines, std::string(c.name) + ": " + c.reason), 1) << result.out;
  }
  // Reading them would have taken gigabytes; their headers take a few kilobytes.
  rusage children{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 256 * 1024) << "peak of rc in KB";
}
#endif

}  // namespace

TEST_F(TextureRunTest, ThreadedRunWritesTheSameBytesAsASingleThreadedOne) {
  const RcResult single = Convert("/threads=1", "single");
  const RcResult threaded = Convert("/threads=4", "threaded");
  ASSERT_EQ(single.exitCode, 0) << single.out;
  ASSERT_EQ(threaded.exitCode, 0) << threaded.out;

  const auto singleFiles = FilesBelow(rc.Root() / "single");
  const auto threadedFiles = FilesBelow(rc.Root() / "threaded");
  EXPECT_EQ(singleFiles.size(), FilesBelow(rc.Root() / "src").size());
  ASSERT_EQ(singleFiles.size(), threadedFiles.size());
  for (const auto& [name, bytes] : singleFiles) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.substr(name.size() - 4), ".dds");
    ASSERT_EQ(threadedFiles.count(name), 1u);
    EXPECT_TRUE(threadedFiles.at(name) == bytes);
  }
}

TEST_F(TextureRunTest, SecondRunSkipsEveryFileAsUpToDate) {
  const RcResult first = Convert("/threads=2", "out");
  ASSERT_EQ(first.exitCode, 0) << first.out;
  // Outputs written within the second of their sources would be converted again.
  for (const auto& entry : fs::recursive_directory_iterator(rc.Root() / "out")) {
    if (entry.is_regular_file()) SetLaterWriteTime(entry.path(), 10);
  }
  const RcResult second = Convert("/threads=2", "out");
  EXPECT_EQ(second.exitCode, 0) << second.out;
  const auto sources = FilesBelow(rc.Root() / "src");
  EXPECT_EQ(CountContaining(Lines(second.out), ": File is up to date"),
            static_cast<int>(sources.size()))
      << second.out;
}

// What each decoder of the build (libpng, libjpeg and the own readers on Linux; the Windows
// Imaging Component for PNG and JPEG on Windows) makes of the same pixels: RGBA8 without mips
// stores the decoded texels as they are (legacy header: bytes B, G, R, A after 128 bytes).
TEST_F(TextureRunTest, EverySourceFormatDecodesToItsPixels) {
  WriteTextFile(rc.BinDir() / "rc_presets.ini", "[Exact]\nformat=RGBA8\nmipmaps=0\n");
  const TexturePicture opaque = GradientPicture(20, 12, false);
  const TexturePicture translucent = GradientPicture(13, 7, true);
  const struct {
    const char* name;
    const TexturePicture& picture;
    SourceKind kind;
    int tolerance;  // JPEG is lossy, even at its best quality
  } cases[] = {
      {"rgb.png", opaque, SourceKind::Png, 0},          {"rgba.png", translucent, SourceKind::Png, 0},
      {"rgb.tga", opaque, SourceKind::Tga, 0},          {"rgba.tga", translucent, SourceKind::TgaRunLength, 0},
      {"rgb.bmp", opaque, SourceKind::Bmp, 0},          {"rgba.bmp", translucent, SourceKind::Bmp, 0},
      {"photo.jpg", opaque, SourceKind::Jpeg, 8},
  };
  // One folder per format: rgb.png, rgb.tga and rgb.bmp would otherwise all write rgb.dds, which
  // is an error, and only the last writer's pixels could be checked.
  const auto folderOf = [](const char* name) { return fs::path(name).extension().string().substr(1); };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteTextureSource(rc.Root() / "exact" / folderOf(c.name) / c.name, c.picture, c.kind))
        << c.name;
  }
  const RcResult result = rc.Run({"exact/", "/p=PC", "/preset=Exact", "/targetroot=out"});
  ASSERT_EQ(result.exitCode, 0) << result.out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dds = ReadFile(rc.Root() / "out" / folderOf(c.name) /
                                     fs::path(c.name).replace_extension(".dds"));
    const TexturePicture& picture = c.picture;
    ASSERT_EQ(dds.size(), 128 + picture.rgba.size());
    int worst = 0;
    for (size_t texel = 0; texel < picture.rgba.size() / 4; ++texel) {
      const uint8_t* want = &picture.rgba[texel * 4];
      const auto* got = reinterpret_cast<const uint8_t*>(dds.data() + 128 + texel * 4);
      const int channels[4][2] = {{got[2], want[0]}, {got[1], want[1]}, {got[0], want[2]}, {got[3], want[3]}};
      for (const auto& [stored, expected] : channels) worst = std::max(worst, std::abs(stored - expected));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// Damaged sources fail one by one with a reason naming the file, whichever decoders the build
// has, and leave no output: bytes flipped inside the pixel data (PNG's checksums, JPEG's
// entropy codes) and files cut short.
TEST_F(TextureRunTest, DamagedSourcesFailWithAReasonAndWriteNothing) {
  const TexturePicture picture = GradientPicture(48, 32, true);
  const struct {
    const char* name;
    SourceKind kind;
    bool cut;  // else bytes flipped in the middle
  } cases[] = {
      {"flipped_png.png", SourceKind::Png, false}, {"cut_png.png", SourceKind::Png, true},
#if !defined(_WIN32)
      // The Windows Imaging Component does not report damaged JPEG entropy data (libjpeg's
      // warnings): such a file decodes there.
      {"flipped_jpg.jpg", SourceKind::Jpeg, false},
#endif
      {"cut_jpg.jpg", SourceKind::Jpeg, true},
      {"cut_tga.tga", SourceKind::TgaRunLength, true}, {"cut_bmp.bmp", SourceKind::Bmp, true},
  };
  for (const auto& c : cases) {
    const fs::path path = rc.Root() / "damaged" / c.name;
    ASSERT_TRUE(WriteTextureSource(path, picture, c.kind)) << c.name;
    std::string bytes = ReadFile(path);
    if (c.cut) {
      bytes.resize(bytes.size() * 9 / 10);
    } else {
      for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    }
    WriteTextFile(path, bytes);
  }
  const RcResult result = rc.Run({"damaged/", "/p=PC", "/targetroot=out"});
  EXPECT_NE(result.exitCode, 0) << result.out;
  const auto lines = Lines(result.out);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CountContaining(lines, std::string(c.name) + ": "), 1) << result.out;
  }
  EXPECT_TRUE(!fs::exists(rc.Root() / "out") || FilesBelow(rc.Root() / "out").empty()) << result.out;
}
