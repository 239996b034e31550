// Two runs of one install at once, and log files that cannot be opened or written: the second
// run waits for the first instead of deleting its logs, and every failure shows.
#include "E2eTest.h"

#include <chrono>
#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace {

class SharedInstallTest : public E2eTest {};

TEST_F(SharedInstallTest, ASecondRunWaitsForTheFirstAndEachLogIsWhole) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst"});
  const std::string waiting = "Another run of rc is using the log files in ";

  // The first run takes its time per file; the second starts while it converts.
  std::future<RcResult> first = std::async(std::launch::async, [this] {
    return rc.Run({"src", "/p=PC", "/targetroot=out1", "/refresh", "/test_sleep=2500"});
  });
  // The first run holds the lock once it converts (its output folder exists).
  for (int i = 0; i < 1000 && !fs::exists(rc.Root() / "out1"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const RcResult second = rc.Run({"src", "/p=PC", "/targetroot=out2", "/refresh"});
  const RcResult firstResult = first.get();

  EXPECT_EQ(0, firstResult.exitCode) << firstResult.out;
  EXPECT_EQ(0, second.exitCode) << second.out;
  EXPECT_EQ(0, CountContaining(Out(firstResult), waiting));
  EXPECT_EQ(1, CountContaining(Out(second), waiting)) << second.out;
  // The log holds the second run alone, every line whole: the same lines as its console, from
  // the banner on (the waiting line came before the log was opened).
  std::vector<std::string> logged;
  for (const std::string& line : Lines(ReadFile(rc.BinDir() / "rc_log.log"))) {
    logged.push_back(line.empty() || line.back() != '\r' ? line : line.substr(0, line.size() - 1));
  }
  std::vector<std::string> shown;
  bool inLog = false;
  for (const std::string& line : Out(second)) {
    if (line.find("used preset configuration") != std::string::npos) inLog = true;
    if (inLog) shown.push_back(line.substr(2));
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(Join(shown), Join(logged));
  EXPECT_EQ(0, CountContaining(logged, "out1"));
}

TEST_F(SharedInstallTest, ALogFileThatCannotBeOpenedIsReported) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  fs::create_directories(rc.BinDir() / "rc_log_warnings.log");  // a folder in its way

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out"});

  const std::string path = (rc.BinDir() / "rc_log_warnings.log").string();
  EXPECT_EQ(1, CountContaining(Out(result), "Cannot write the log files beside the program (" +
                                                path + ": "))
      << result.out;
  EXPECT_EQ((std::vector<std::string>{"a.out"}), ListFiles(rc.Root() / "out"));
}

}  // namespace
