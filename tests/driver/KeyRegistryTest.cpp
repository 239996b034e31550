#include <gtest/gtest.h>

#include "ConsoleCapture.h"

#include <cstdio>
#include <string>

#include "config/Config.h"
#include "driver/OptionCheck.h"
#include "driver/ZurozidoVavidare.h"

namespace {

// A compiler whose console is a temporary file, read back as one transcript.
class KeyRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    compiler.Log().SetConsole(console.File());
    config.SetKeyRegistry(&compiler.Keys());
  }
  std::string Console() { return console.Text(); }

  ConsoleCapture console;
  ZurozidoVavidare compiler;
  Config config;
};

}  // namespace

TEST_F(KeyRegistryTest, UnregisteredKeyIsReportedOncePerReadWithCallersSpelling) {
  std::string value;
  config.GetKeyValue("OverwriteExtension", value, ePriorityAny);
  config.HasKey("overwriteextension");
  EXPECT_EQ(Console(),
            "  INFO: key 'OverwriteExtension' was not registered, call RegisterKey() before using "
            "the key\n"
            "  INFO: key 'overwriteextension' was not registered, call RegisterKey() before using "
            "the key\n");
}

TEST_F(KeyRegistryTest, RegisteredKeysAreSilentInAnyCase) {
  compiler.Keys().Register("WX", "treat warning as errors");
  for (const char* spelling : {"wx", "WX", "Wx"}) config.HasKey(spelling);
  EXPECT_EQ(Console(), "");
}

TEST_F(KeyRegistryTest, UsageListsLowerCaseKeysInByteOrder) {
  compiler.Keys().Register("wait", "wait for key after running the application");
  compiler.Keys().Register("WX", "treat warning as errors");
  compiler.Keys().Register("logfiles", "=1 to generate log files: rc_log*.log");
  compiler.Keys().Register("logfiles", "registered again: the help text is replaced");
  compiler.Keys().PrintUsage(compiler.Log());
  EXPECT_EQ(Console(),
            "  \n"
            "  Usage: RC filespec /p=<Platform> [/Key1=Value1] [/Key2=Value2] etc...\n"
            "  \n"
            "  /logfiles registered again: the help text is replaced\n"
            "  /wait wait for key after running the application\n"
            "  /wx treat warning as errors\n");
}

// A key is known once registered or read; only unknown ones are unused options.
TEST_F(KeyRegistryTest, KeysAreKnownWhenRegisteredOrRead) {
  compiler.Keys().Register("Threads", "help");
  std::string value;
  config.GetKeyValue("Overwrite_Probe", value, ePriorityAny);
  EXPECT_TRUE(compiler.Keys().IsKnown("threads"));
  EXPECT_TRUE(compiler.Keys().IsKnown("THREADS"));
  EXPECT_TRUE(compiler.Keys().IsKnown("overwrite_probe"));
  EXPECT_FALSE(compiler.Keys().IsKnown("thread"));
}

TEST(OptionCheckTest, EditDistanceCountsInsertionsDeletionsAndSubstitutions) {
  const struct {
    const char* a;
    const char* b;
    size_t distance;
  } cases[] = {{"thread", "threads", 1}, {"treads", "threads", 1}, {"THREADS", "threads", 0},
               {"", "wx", 2},            {"refresh", "", 7},       {"prestcfg", "presetcfg", 1},
               {"kitten", "sitting", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance);
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance);
  }
}
