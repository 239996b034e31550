// The texture converter run by rc over the example assets, as the README's main job runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "E2eFiles.h"
#include "RcRunner.h"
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

class TextureRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTexturePlugin) || !fs::exists(kExampleAssets)) {
      GTEST_SKIP() << "the texture converter is not part of this build";
    }
    fs::copy_file(kTexturePlugin, rc.BinDir() / kTexturePlugin.filename());
    fs::copy_file(kBuiltBin / "rc_presets.ini", rc.BinDir() / "rc_presets.ini");
    rc.WriteIni("[Common]\npresetcfg=rc_presets.ini\n");
    fs::copy(kExampleAssets, rc.Root() / "src", fs::copy_options::recursive);
  }

  RcResult Convert(const std::string& threads, const std::string& target) {
    return rc.Run({"src/", "/p=PC", threads, "/targetroot=" + target});
  }

  RcRunner rc;
};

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
