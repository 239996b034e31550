// Temporaries beside outputs ("<output>.~<tag>.tmp"): stale ones go before the output is
// converted again, and a stop by SIGINT or SIGTERM deletes those of the files in flight.
#include "E2eTest.h"

#include <chrono>
#include <csignal>

namespace fs = std::filesystem;

namespace {

class TemporaryFilesTest : public E2eTest {};

TEST_F(TemporaryFilesTest, TheNextConversionOfAnOutputDeletesItsStaleTemporaries) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "sub/c.tst"});
  for (const char* name : {"a.out.~7f00-1234abcd.tmp", "a.out.~old.tmp", "sub/c.out.~x.tmp",
                           "a.outx.~y.tmp", "a.out.~not.a.tag.tmp", "b.out.~kept.tmp",
                           "a.out.tmp"}) {
    rc.WriteFile(rc.Root() / "out" / name, "partial");
  }
  // b.out is up to date: not converted again, so its temporary stays for a later conversion.
  rc.WriteFile(rc.Root() / "out/b.out", "TestA\nsource of b.tst\n");
  SetLaterWriteTime(rc.Root() / "out/b.out", 100);

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out"});

  EXPECT_EQ((std::vector<std::string>{"a.out", "a.out.tmp", "a.out.~not.a.tag.tmp",
                                      "a.outx.~y.tmp", "b.out", "b.out.~kept.tmp", "sub/c.out"}),
            ListFiles(rc.Root() / "out"))
      << result.out;
  EXPECT_EQ(0, result.exitCode);
}

#ifndef _WIN32

TEST_F(TemporaryFilesTest, AStopDeletesTheTemporariesOfFilesInFlightAndListsThem) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "c.tst"});
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fs::remove_all(rc.Root() / "out");
    const auto start = std::chrono::steady_clock::now();
    const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out", "/test_stop=b.tst",
                                    "/test_stop_signal=" + std::to_string(c.signal)});
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - start).count();

    // The runner goes through sh, which shows a status above 128 as the signal 128 below it:
    // the lines below tell the run's own end from a death by the signal.
    EXPECT_TRUE(result.signaled);
    EXPECT_EQ(c.status - 128, result.signal) << result.out;
    EXPECT_LT(seconds, 15) << "the stop waited for the conversion";
    const std::vector<std::string> out = Out(result);
    EXPECT_EQ(1, CountLines(out, Msg("Interrupted (exit status " + std::to_string(c.status) +
                                     "); the run ends. Interrupted file:")))
        << result.out;
    EXPECT_EQ(1, CountLines(out, Msg("   " + NativePath("src/b.tst"))));
    // a.tst was done before, c.tst never started; b's temporary is gone.
    EXPECT_EQ((std::vector<std::string>{"a.out"}), ListFiles(rc.Root() / "out"));
    const std::string log = ReadFile(rc.BinDir() / "rc_log.log");
    EXPECT_NE(std::string::npos, log.find("Interrupted (exit status ")) << "the log was closed";
  }
}

#endif

}  // namespace
