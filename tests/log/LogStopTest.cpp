// The warnings-as-errors stop: the first warning or error ends the process with status 1 after
// the line reached the files. The test reads back what its dying child left in the files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "LogTestRig.h"

namespace {

// The folder one stop test shares with its death-test child. The child is a new run of this
// program (always on Windows, and in the "threadsafe" style everywhere) that repeats the test up
// to the death statement: it finds the folder the test made in the environment it inherited.
class SharedFolder {
 public:
  SharedFolder() {
    if (const char* inherited = std::getenv(kVariable)) {
      path = inherited;
      return;
    }
    owner_ = true;
    path = MakeFreshFolder();
    SetVariable(path.string().c_str());
  }
  ~SharedFolder() {
    if (owner_) {
      SetVariable(nullptr);
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
  SharedFolder(const SharedFolder&) = delete;
  SharedFolder& operator=(const SharedFolder&) = delete;

  std::filesystem::path path;

 private:
  static constexpr const char* kVariable = "RC_LOG_STOP_TEST_FOLDER";
  static void SetVariable(const char* value) {
#ifdef _WIN32
    _putenv_s(kVariable, value != nullptr ? value : "");
#else
    if (value != nullptr) {
      setenv(kVariable, value, 1);
    } else {
      unsetenv(kVariable);
    }
#endif
  }
  bool owner_ = false;
};

// The child does all of the logging itself, into the shared folder; the test reads it afterwards.
TEST(LogStopDeathTest, FirstWarningStopsAfterReachingTheFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SharedFolder shared;
  EXPECT_EXIT(
      {
        LogTestRig rig(shared.path);
        rig.OpenFiles();
        rig.log.SetCurrentFile("art/a.tif");
        rig.log.Log("before");
        rig.log.SetWarningsAsErrors(true);
        rig.log.LogWarning("disk is full");
        rig.log.Log("never");
      },
      testing::ExitedWithCode(1), "RC Compilation Error");
  const LogTranscript got = ReadTranscript(shared.path);
  EXPECT_EQ(got.console, "  before\nW: ");
  EXPECT_EQ(got.main, "before\r\ndisk is full\r\n");
  EXPECT_EQ(got.warnings, BlockHeader("", "art/a.tif") + "  disk is full\r\n");
  EXPECT_EQ(got.errors, "");
}

// Quiet keeps the console silent but not the stop: the text reaches standard error, the main
// file gets its bare line, and the process ends with status 1.
TEST(LogStopDeathTest, QuietDoesNotLiftTheStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    int type;
  } cases[] = {{"warning", eWarning}, {"error", eError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SharedFolder shared;
    EXPECT_EXIT(
        {
          LogTestRig rig(shared.path);
          rig.OpenFiles();
          rig.log.Log("banner");
          rig.log.SetQuiet(true);
          rig.log.SetWarningsAsErrors(true);
          rig.log.Log("m");
          rig.log.LogLine(c.type, "disk is full");
          rig.log.Log("never");
        },
        testing::ExitedWithCode(1), "RC Compilation Error: disk is full");
    const LogTranscript got = ReadTranscript(shared.path);
    EXPECT_EQ(got.console, "  banner\n");
    EXPECT_EQ(got.main, "banner\r\nm\ndisk is full\n");
    EXPECT_EQ(got.warnings, "");
    EXPECT_EQ(got.errors, "");
  }
}

TEST(LogStopDeathTest, ErrorOnWorkerStopsWhileAnotherThreadLogs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SharedFolder shared;
  EXPECT_EXIT(
      {
        LogTestRig rig(shared.path);
        rig.OpenFiles();
        rig.log.SetWarningsAsErrors(true);
        rig.log.Log("m");
        std::thread chatter([&] {
          for (;;) rig.log.Log("chatter");
        });
        const int number = 2;
        RunOnThread(&number, [&] { rig.log.LogError("bad input"); });
        chatter.join();
      },
      testing::ExitedWithCode(1), "bad input");
  const LogTranscript got = ReadTranscript(shared.path);
  // Whatever the chatter managed first, the error is the last thing on each stream.
  EXPECT_EQ(got.console.rfind("  m\n", 0), 0u) << got.console;
  const std::string consoleEnd = "2> E: ";
  ASSERT_GE(got.console.size(), consoleEnd.size());
  EXPECT_EQ(got.console.substr(got.console.size() - consoleEnd.size()), consoleEnd);
  const std::string mainEnd = "2> bad input\r\n";
  ASSERT_GE(got.main.size(), mainEnd.size());
  EXPECT_EQ(got.main.substr(got.main.size() - mainEnd.size()), mainEnd);
  EXPECT_EQ(got.errors, BlockHeader("2> ", "") + "2>   bad input\r\n");
  EXPECT_EQ(got.warnings, "");
}

TEST(LogStopTest, MessagesAndOtherTypesNeverStop) {
  LogTestRig rig;
  rig.OpenFiles();
  rig.log.SetWarningsAsErrors(true);
  rig.log.Log("m");
  rig.log.LogLine(5, "five");
  EXPECT_EQ(rig.Finish().console, "  m\nfive\n");
}

}  // namespace
