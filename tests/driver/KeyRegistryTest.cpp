#include <gtest/gtest.h>

#include "ConsoleCapture.h"

#include <cstdio>
#include <string>

#include "config/Config.h"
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
