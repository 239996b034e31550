// A cube map's six faces in a folder, run through the real rc with the texture converter: the
// faces other than +X are read by its conversion, so they are passed over (never converted on
// their own), and the cube map is converted again when any face changes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "E2eFiles.h"
#include "RcRunner.h"
#include "TextureSources.h"
#include "Transcript.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuiltBin = RC_BIN_DIR;
const fs::path kTexturePlugin = kBuiltBin / "ZurozidoVavidareTexture.dll";
const char* const kFaces[] = {"px", "nx", "py", "ny", "pz", "nz"};

std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).generic_string()] = ReadFile(entry.path());
  }
  return files;
}

// The first line holding `part`, without its indent.
std::string LineWith(const std::string& out, const std::string& part) {
  for (const std::string& line : Lines(out)) {
    if (line.find(part) != std::string::npos) return line.substr(line.find_first_not_of(' '));
  }
  return {};
}

// Outputs written in the second their sources were are not older than them: the up-to-date
// test by times needs them later.
void AgeSources(const fs::path& target) {
  for (const auto& entry : fs::directory_iterator(target)) {
    if (entry.path().extension() == ".dds") {
      fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) + std::chrono::seconds(3));
    }
  }
}

class TextureSetRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTexturePlugin)) GTEST_SKIP() << "the texture converter is not part of this build";
    fs::copy_file(kTexturePlugin, rc.BinDir() / kTexturePlugin.filename());
    rc.WriteFile(rc.BinDir() / "presets.ini", "[Sky]\nsuffixes=_px\ncube=1\nformat=BC1\n[Default]\nformat=BC1\n");
    rc.WriteIni("[Common]\npresetcfg=presets.ini\n");
    for (int face = 0; face < 6; ++face) WriteFace(face, 0);
    ASSERT_TRUE(WriteTextureSource(rc.Root() / "src" / "wall.png", GradientPicture(16, 16, false), SourceKind::Png));
  }

  // Face `face` of the sky, `shade` telling versions apart.
  void WriteFace(int face, int shade) {
    TexturePicture picture = GradientPicture(16, 16, false);
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
      picture.rgba[i] = static_cast<uint8_t>(face * 40 + shade * 7);
    }
    ASSERT_TRUE(WriteTextureSource(rc.Root() / "src" / ("sky_" + std::string(kFaces[face]) + ".png"), picture,
                                   SourceKind::Png));
  }

  RcResult Run(const std::string& target, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"src/", "/p=PC", "/targetroot=" + target};
    args.insert(args.end(), more.begin(), more.end());
    return rc.Run(args);
  }

  RcRunner rc;
};

TEST_F(TextureSetRunTest, TheFacesMakeOneOutputAndAreToldAsPassedOverWithAnyThreads) {
  const RcResult one = Run("one", {"/threads=1"});
  ASSERT_EQ(one.exitCode, 0) << one.out;
  const auto files = FilesBelow(rc.Root() / "one");
  ASSERT_EQ(files.size(), 2u) << one.out;  // sky.dds and wall.dds: no face of its own
  EXPECT_EQ(files.count("sky.dds"), 1u);
  EXPECT_EQ(files.count("wall.dds"), 1u);
  EXPECT_EQ(LineWith(one.out, "passed over, "), "2 converted, 5 passed over, 0 failed") << one.out;
  EXPECT_NE(one.out.find("7 files processed"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("Passed over 5 files that another file's conversion reads (1 conversion)"), std::string::npos)
      << one.out;
  // Six faces of 16x16 BC1 with 5 mips: 6 x 184 bytes behind the 128-byte header.
  EXPECT_EQ(files.at("sky.dds").size(), 128u + 6 * 184);

  // Threads and the shared queue give the same bytes and outcomes.
  for (const std::string threads : {"/threads=4", "/balance"}) {
    const std::string target = threads == "/balance" ? "queue" : "four";
    std::vector<std::string> args = {"/threads=4"};
    if (threads == "/balance") args.push_back("/balance");
    const RcResult many = Run(target, args);
    ASSERT_EQ(many.exitCode, 0) << many.out;
    EXPECT_EQ(FilesBelow(rc.Root() / target), files) << threads;
    EXPECT_EQ(LineWith(many.out, "passed over, "), "2 converted, 5 passed over, 0 failed") << many.out;
  }

  // The report lists every file of the run, the faces as passed over.
  AgeSources(rc.Root() / "one");
  const RcResult report = Run("one", {"/summary=report.json"});
  ASSERT_EQ(report.exitCode, 0) << report.out;
  const std::string json = ReadFile(rc.Root() / "report.json");
  EXPECT_NE(json.find("\"passedOver\": 5"), std::string::npos) << json;
  EXPECT_NE(json.find("\"upToDate\": 2"), std::string::npos) << json;
}

// With array=1 for the whole run every numbered file could start an array: the first of a
// sequence reads the rest, which are then neither converted nor asked themselves.
TEST_F(TextureSetRunTest, AnArrayOptionForTheRunMakesOneArrayOfEachSequence) {
  for (int layer = 0; layer < 4; ++layer) {
    ASSERT_TRUE(WriteTextureSource(rc.Root() / "frames" / ("frame_0" + std::to_string(layer) + ".png"),
                                   GradientPicture(8, 8, false), SourceKind::Png));
  }
  ASSERT_TRUE(WriteTextureSource(rc.Root() / "frames" / "logo.png", GradientPicture(8, 8, false), SourceKind::Png));
  for (const std::string threads : {"/threads=1", "/threads=3"}) {
    const std::string target = "arrays" + threads.substr(9);
    const RcResult run = rc.Run({"frames/", "/p=PC", "/array=1", threads, "/targetroot=" + target});
    EXPECT_EQ(run.exitCode, 1) << run.out;  // logo.png failed
    const auto files = FilesBelow(rc.Root() / target);
    EXPECT_EQ(files.size(), 1u) << run.out;  // frame.dds; logo.png, no number, is no array and fails
    EXPECT_EQ(files.count("frame.dds"), 1u) << run.out;
    EXPECT_EQ(LineWith(run.out, "passed over, "), "1 converted, 3 passed over, 1 failed") << run.out;
  }
}

// A face changed after the output was written converts the cube map again, by its time alone
// and with the build record (by its content); the cache's key holds every face too.
TEST_F(TextureSetRunTest, ChangingOneFaceConvertsTheCubeMapAgain) {
  for (const bool record : {false, true}) {
    SCOPED_TRACE(record ? "record=1" : "timestamps");
    const std::string target = record ? "recorded" : "timed";
    std::vector<std::string> more;
    if (record) more.push_back("/record=1");
    ASSERT_EQ(Run(target, more).exitCode, 0);
    AgeSources(rc.Root() / target);
    const RcResult again = Run(target, more);
    EXPECT_EQ(LineWith(again.out, "passed over, "), "0 converted, 2 up to date, 5 passed over, 0 failed") << again.out;
    const std::string before = ReadFile(rc.Root() / target / "sky.dds");
    WriteFace(4, record ? 2 : 1);
    // Newer than the output whatever the file system's time resolution.
    const fs::path face = rc.Root() / "src" / "sky_pz.png";
    fs::last_write_time(face, fs::last_write_time(rc.Root() / target / "sky.dds") + std::chrono::seconds(2));
    const RcResult changed = Run(target, more);
    EXPECT_EQ(LineWith(changed.out, "passed over, "), "1 converted, 1 up to date, 5 passed over, 0 failed")
        << changed.out;
    EXPECT_NE(ReadFile(rc.Root() / target / "sky.dds"), before);
    WriteFace(4, 0);
  }
}

TEST_F(TextureSetRunTest, TheCacheKeyHoldsEveryFace) {
  const std::string cache = "/cache=" + (rc.Root() / "cache").string();
  const RcResult first = Run("first", {cache});
  ASSERT_EQ(first.exitCode, 0) << first.out;
  if (first.out.find("this build of rc has no cache") != std::string::npos) GTEST_SKIP() << "this build has no cache";
  WriteFace(2, 3);
  // A fresh target: a key of the +X face alone would fetch the first cube map.
  const RcResult changed = Run("second", {cache});
  ASSERT_EQ(changed.exitCode, 0) << changed.out;
  EXPECT_EQ(LineWith(changed.out, "passed over, "), "1 converted, 1 from cache, 5 passed over, 0 failed")
      << changed.out;
  EXPECT_NE(ReadFile(rc.Root() / "second" / "sky.dds"), ReadFile(rc.Root() / "first" / "sky.dds"));
}

// Faces converted on their own before (without the cube preset) left outputs of their own; with
// the record, /clean deletes them, as it deletes outputs whose source is gone.
TEST_F(TextureSetRunTest, CleanDeletesTheOutputsTheFacesMadeOnTheirOwn) {
  rc.WriteFile(rc.BinDir() / "flat.ini", "[Default]\nformat=BC1\n");
  rc.WriteIni("[Common]\npresetcfg=flat.ini\n");
  ASSERT_EQ(Run("out", {"/record=1"}).exitCode, 0);
  ASSERT_EQ(FilesBelow(rc.Root() / "out").count("sky_nx.dds"), 1u);
  rc.WriteIni("[Common]\npresetcfg=presets.ini\n");
  const RcResult clean = Run("out", {"/record=1", "/clean"});
  ASSERT_EQ(clean.exitCode, 0) << clean.out;
  std::vector<std::string> outputs;
  for (const auto& [name, bytes] : FilesBelow(rc.Root() / "out")) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".dds") outputs.push_back(name);
  }
  EXPECT_EQ(outputs, (std::vector<std::string>{"sky.dds", "sky_px.dds", "wall.dds"})) << clean.out;
  EXPECT_EQ(CountContaining(Lines(clean.out), "is read by the conversion of"), 5) << clean.out;
}

// A farm's shards keep a cube map's faces together, whichever split the run uses.
TEST_F(TextureSetRunTest, AShardHoldsEveryFaceOfItsCubeMap) {
  for (const std::string split : {"", "hash:"}) {
    std::map<std::string, std::string> all;
    int passedOver = 0;
    for (int shard = 0; shard < 3; ++shard) {
      const std::string target = "farm" + split.substr(0, split.size() ? 4 : 0);
      const RcResult run = Run(target, {"/shard=" + split + std::to_string(shard) + "/3"});
      ASSERT_EQ(run.exitCode, 0) << run.out;
      if (run.out.find("Passed over 5 files") != std::string::npos) ++passedOver;
      for (auto& [name, bytes] : FilesBelow(rc.Root() / target)) all[name] = bytes;
    }
    EXPECT_EQ(passedOver, 1) << split;
    EXPECT_EQ(all.count("sky.dds"), 1u) << split;
    EXPECT_EQ(all.count("sky_nx.dds"), 0u) << split;
  }
}

}  // namespace
