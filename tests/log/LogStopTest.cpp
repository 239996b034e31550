// The warnings-as-errors stop: the first warning or error ends the process with status 1 after
// the line reached the files. The forked child shares the console stream and the files, so the
// parent reads what the child left behind.
#include <gtest/gtest.h>

#include "LogTestRig.h"

namespace {

TEST(LogStopDeathTest, FirstWarningStopsAfterReachingTheFiles) {
  LogTestRig rig;
  rig.OpenFiles();
  rig.log.SetCurrentFile("art/a.tif");
  rig.log.Log("before");
  rig.log.SetWarningsAsErrors(true);
  EXPECT_EXIT(
      {
        rig.log.LogWarning("disk is full");
        rig.log.Log("never");
      },
      testing::ExitedWithCode(1), "RC Compilation Error");
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.console, "  before\nW: ");
  EXPECT_EQ(got.main, "before\r\ndisk is full\r\n");
  EXPECT_EQ(got.warnings, BlockHeader("", "art/a.tif") + "  disk is full\r\n");
  EXPECT_EQ(got.errors, "");
}

TEST(LogStopDeathTest, ErrorOnWorkerStopsWhileAnotherThreadLogs) {
  LogTestRig rig;
  rig.OpenFiles();
  rig.log.SetWarningsAsErrors(true);
  rig.log.Log("m");
  EXPECT_EXIT(
      {
        std::thread chatter([&] {
          for (;;) rig.log.Log("chatter");
        });
        const int number = 2;
        RunOnThread(&number, [&] { rig.log.LogError("bad input"); });
        chatter.join();
      },
      testing::ExitedWithCode(1), "bad input");
  const LogTranscript got = rig.Finish();
  // Whatever the chatter managed first, the error is the last thing on each stream.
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
