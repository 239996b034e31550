#include <gtest/gtest.h>

#include "ConsoleCapture.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

// Freezing changes where a read looks, never what it finds: before and after, registered keys
// are silent in any case and others are reported; a key registered late counts at once.
TEST_F(KeyRegistryTest, FreezingKeepsEveryAnswerAndLateKeysStillCount) {
  compiler.Keys().Register("WX", "treat warning as errors");
  compiler.Keys().Register("threads", "=N");
  for (bool freeze : {false, true}) {
    SCOPED_TRACE(freeze ? "frozen" : "not frozen");
    if (freeze) compiler.Keys().Freeze();
    const std::string before = Console();
    for (const char* spelling : {"wx", "Wx", "THREADS", "threads"}) config.HasKey(spelling);
    EXPECT_EQ(Console().substr(before.size()), "");
    config.HasKey("Thread");  // a prefix of a registered key is another key
    config.HasKey("threadsx");
    EXPECT_EQ(Console().substr(before.size()),
              "  INFO: key 'Thread' was not registered, call RegisterKey() before using the key\n"
              "  INFO: key 'threadsx' was not registered, call RegisterKey() before using the "
              "key\n");
  }
  const std::string before = Console();
  compiler.Keys().Register("Balance", "late");
  compiler.Keys().Freeze();  // a second freeze changes nothing
  config.HasKey("BALANCE");
  config.HasKey("wx");
  EXPECT_EQ(Console().substr(before.size()), "");

  compiler.Keys().Register("wx", "registered again after the freeze");
  EXPECT_EQ(compiler.Keys().Help().at("wx"), "registered again after the freeze");
  EXPECT_EQ(compiler.Keys().Help().at("balance"), "late");
  EXPECT_EQ(compiler.Keys().Help().size(), 3u);
}

// A key found in one frozen registry says nothing of the next one (a run's registry may take
// the place in memory of an earlier one's).
TEST(KeyRegistryFreezeTest, AKeyOfAnEarlierRegistryIsReportedInTheNext) {
  for (const bool registered : {true, false, true}) {
    SCOPED_TRACE(registered ? "registered" : "not registered");
    ConsoleCapture console;
    ZurozidoVavidare compiler;
    compiler.Log().SetConsole(console.File());
    Config config;
    config.SetKeyRegistry(&compiler.Keys());
    if (registered) compiler.Keys().Register("alpha", "");
    compiler.Keys().Freeze();
    config.HasKey("alpha");
    config.HasKey("alpha");
    EXPECT_EQ(console.Text(),
              registered ? ""
                         : "  INFO: key 'alpha' was not registered, call RegisterKey() before "
                           "using the key\n"
                           "  INFO: key 'alpha' was not registered, call RegisterKey() before "
                           "using the key\n");
  }
}

// Workers read keys while a plug-in registers one late (run under ThreadSanitizer too).
TEST_F(KeyRegistryTest, ReadsOnWorkersMeetALateRegistration) {
  compiler.Keys().Register("early", "");
  compiler.Keys().Freeze();
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([this] {
      Config local;
      local.SetKeyRegistry(&compiler.Keys());
      for (int i = 0; i < 2000; ++i) local.HasKey("EARLY");
    });
  }
  compiler.Keys().Register("late", "");
  for (std::thread& reader : readers) reader.join();
  config.HasKey("late");
  EXPECT_EQ(Console(), "");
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
