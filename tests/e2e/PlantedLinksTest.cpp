// A link planted where rc writes (an output, a copy, a log file, the build record) pointing at a
// file outside the tree: rc replaces the link with its own file and never writes through it.
#include "E2eTest.h"
#include "TextureSources.h"

namespace fs = std::filesystem;

namespace {

class PlantedLinksTest : public E2eTest {};

#ifndef _WIN32

TEST_F(PlantedLinksTest, ALinkWhereRcWritesIsReplacedNotWrittenThrough) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  const struct {
    const char* name;
    std::vector<std::string> options;
    fs::path link;  // below the test's root
    std::string content;  // what stands there after the run
  } cases[] = {
      {"the rule copy", {"/ext_tst=copy"}, "out/a.tst", "source of a.tst\n"},
      {"the main log", {}, "bin/rc_log.log", ""},
      {"the errors log", {}, "bin/rc_log_errors.log", ""},
      {"the build record", {"/record=1"}, "out/rc_record.bin", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(rc.Root() / "out");
    fs::create_directories(rc.Root() / "out");
    rc.WriteFile("elsewhere/victim.txt", "precious\n");
    fs::remove(rc.Root() / c.link);
    fs::create_symlink(rc.Root() / "elsewhere/victim.txt", rc.Root() / c.link);
    std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out"};
    Append(args, c.options);

    const RcResult result = rc.Run(args);

    EXPECT_EQ(0, result.exitCode) << result.out;
    EXPECT_EQ("precious\n", ReadFile(rc.Root() / "elsewhere/victim.txt"));
    EXPECT_FALSE(fs::is_symlink(rc.Root() / c.link));
    EXPECT_TRUE(fs::is_regular_file(rc.Root() / c.link));
    if (!c.content.empty()) {
      EXPECT_EQ(c.content, ReadFile(rc.Root() / c.link));
    }
    // Nothing of the copy's temporary is left beside it.
    for (const std::string& file : ListFiles(rc.Root() / "out")) {
      EXPECT_EQ(std::string::npos, file.find(".tmp")) << file;
    }
    fs::remove(rc.Root() / c.link);
  }
}

// The texture converter writes its output through a temporary renamed into place.
TEST_F(PlantedLinksTest, ALinkAtATextureOutputIsReplaced) {
  const fs::path plugin = fs::path(RC_BIN_DIR) / "ZurozidoVavidareTexture.dll";
  if (!fs::exists(plugin)) GTEST_SKIP() << "the texture converter is not part of this build";
  SetUpCompileRun();
  fs::copy_file(plugin, rc.BinDir() / plugin.filename());
  ASSERT_TRUE(WriteTextureSource(Src("icon.tga"), GradientPicture(16, 16, true), SourceKind::Tga));
  rc.WriteFile("elsewhere/victim.txt", "precious\n");
  fs::create_directories(rc.Root() / "out");
  fs::create_symlink(rc.Root() / "elsewhere/victim.txt", rc.Root() / "out/icon.dds");

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out"});

  EXPECT_EQ(0, result.exitCode) << result.out;
  EXPECT_EQ("precious\n", ReadFile(rc.Root() / "elsewhere/victim.txt"));
  EXPECT_FALSE(fs::is_symlink(rc.Root() / "out/icon.dds"));
  EXPECT_EQ("DDS ", ReadFile(rc.Root() / "out/icon.dds").substr(0, 4));
}

#endif

// A copy keeps the source's bytes and time, and copies onto an older copy of itself.
TEST_F(PlantedLinksTest, TheRuleCopyReplacesAnEarlierCopy) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  rc.WriteFile("out/a.tst", "an older copy, longer than the source\n");
  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out", "/ext_tst=copy"});
  EXPECT_EQ(0, result.exitCode) << result.out;
  EXPECT_EQ(ReadFile(Src("a.tst")), ReadFile(rc.Root() / "out/a.tst"));
  EXPECT_EQ(fs::last_write_time(Src("a.tst")), fs::last_write_time(rc.Root() / "out/a.tst"));
  EXPECT_EQ((std::vector<std::string>{"a.tst"}), ListFiles(rc.Root() / "out"));
}

}  // namespace
