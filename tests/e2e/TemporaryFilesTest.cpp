// Temporaries beside outputs ("<output>.~<tag>.tmp"): stale ones go when the run lists their
// folder and with /clean, and a stop by SIGINT or SIGTERM deletes those of the files in flight.
#include "E2eTest.h"

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

class TemporaryFilesTest : public E2eTest {};

// Temporaries of rc's naming in a folder the run lists go, whichever output they belong to;
// files of other names stay. Another rc working in the target root (a shard holding its record)
// may be writing them: then only those of the outputs this run converts go.
TEST_F(TemporaryFilesTest, AFolderTheRunListsLosesItsStaleTemporariesUnlessAnotherRcWorksThere) {
  SetUpCompileRun();
  const std::vector<std::string> alone = {"a.out", "a.out.tmp", "a.out.~not.a.tag.tmp", "b.out",
                                          "b.out.~now.tmp", "notes.~x.txt", "sub/c.out"};
  const std::vector<std::string> shared = {"a.out", "a.out.tmp", "a.out.~not.a.tag.tmp",
                                           "a.outx.~y.tmp", "b.out", "b.out.~kept.tmp",
                                           "b.out.~now.tmp", "notes.~x.txt", "sub/c.out"};
  const struct {
    const char* what;
    bool anotherRc;
    const std::vector<std::string>& left;
  } cases[] = {{"alone", false, alone},
#ifndef _WIN32
               {"beside a shard", true, shared}
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(rc.Root() / "out");
    fs::remove_all(Src());
    WriteSources({"a.tst", "b.tst", "sub/c.tst"});
    for (const char* name : {"a.out.~7f00-1234abcd.tmp", "a.out.~old.tmp", "sub/c.out.~x.tmp",
                             "a.outx.~y.tmp", "a.out.~not.a.tag.tmp", "b.out.~kept.tmp",
                             "a.out.tmp", "notes.~x.txt"}) {
      // Left by a run an hour ago.
      SetLaterWriteTime(rc.WriteFile(rc.Root() / "out" / name, "partial"), -3600);
    }
    // One written while the run goes (by another writer that began just before it) stays; its
    // time is set ahead so that a slow start of the run cannot make it look older.
    SetLaterWriteTime(rc.WriteFile(rc.Root() / "out" / "b.out.~now.tmp", "partial"), 3600);
    // b.out is up to date: not converted again.
    rc.WriteFile(rc.Root() / "out/b.out", "TestA\nsource of b.tst\n");
    SetLaterWriteTime(rc.Root() / "out/b.out", 100);

    RcResult result;
    if (c.anotherRc) {
#ifndef _WIN32
      // flock(1) holds a shard's record lock, as that shard's rc would, while this rc runs.
      const std::string command =
          "flock -n " + ShellQuote((rc.Root() / "out/rc_record.shard1of2.lock").string()) +
          " -c 'cd " + ShellQuote(rc.Root().string()) + " && " +
          ShellQuote((rc.BinDir() / kRcExecutable).string()) +
          " src /p=PC /targetroot=out > run.txt'";
      if (std::system("command -v flock >/dev/null 2>&1") != 0) GTEST_SKIP() << "no flock(1)";
      result.exitCode = std::system(command.c_str()) == 0 ? 0 : 1;
      result.out = ReadFile(rc.Root() / "run.txt");
      fs::remove(rc.Root() / "out/rc_record.shard1of2.lock");
#endif
    } else {
      result = rc.Run({"src", "/p=PC", "/targetroot=out"});
    }
    EXPECT_EQ(c.left, ListFiles(rc.Root() / "out")) << result.out;
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(CountContaining(Out(result), "Deleted the stale temporary file"),
              c.anotherRc ? 0 : 2)
        << result.out;
  }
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

// A run killed outright leaves its temporary; once the source is renamed nothing converts
// that output again, and /clean (with the record) removes it, never files of other names nor
// one written since the run began.
TEST_F(TemporaryFilesTest, CleanRemovesATemporaryLeftByAKilledRunWhoseSourceWasRenamed) {
  SetUpCompileRun("", "record=1\n");
  WriteSources({"a.tst", "sub/b.tst"});
  const RcResult killed =
      rc.Run({"src", "/p=PC", "/targetroot=out", "/test_stop=b.tst", "/test_stop_signal=9"});
  ASSERT_TRUE(killed.signaled) << killed.out;
  ASSERT_EQ(killed.signal, SIGKILL);
  ASSERT_TRUE(fs::exists(rc.Root() / "out/sub/b.out.~test.tmp"));
  SetLaterWriteTime(rc.Root() / "out/sub/b.out.~test.tmp", -3600);  // killed an hour ago
  const std::vector<std::string> others = {"sub/b.out.tmp", "sub/b.out.~a.b.tmp",
                                           "sub/notes.~x.txt", "sub/deep/x.~y.tmpz"};
  for (const std::string& name : others) {
    SetLaterWriteTime(rc.WriteFile(rc.Root() / "out" / name, "mine"), -3600);
  }
  // Written while the run goes (ahead in time, so that a slow start cannot make it look older).
  SetLaterWriteTime(rc.WriteFile(rc.Root() / "out/sub/x.out.~young.tmp", "mine"), 3600);
  fs::rename(Src("sub/b.tst"), Src("c.tst"));

  // out/sub/ holds no output converted now: its temporary stays.
  const RcResult plain = rc.Run({"src", "/p=PC", "/targetroot=out"});
  EXPECT_EQ(plain.exitCode, 0) << plain.out;
  EXPECT_TRUE(fs::exists(rc.Root() / "out/sub/b.out.~test.tmp"));

  const RcResult listed = rc.Run({"src", "/p=PC", "/targetroot=out", "/clean", "/n"});
  EXPECT_EQ(CountContaining(Out(listed), "Would delete the stale temporary file "), 1)
      << listed.out;
  EXPECT_TRUE(fs::exists(rc.Root() / "out/sub/b.out.~test.tmp"));

  const RcResult cleaned = rc.Run({"src", "/p=PC", "/targetroot=out", "/clean"});
  EXPECT_EQ(cleaned.exitCode, 0) << cleaned.out;
  EXPECT_EQ(CountContaining(Out(cleaned), "Deleted the stale temporary file "), 1)
      << cleaned.out;
  EXPECT_FALSE(fs::exists(rc.Root() / "out/sub/b.out.~test.tmp"));
  for (const std::string& name : others) {
    EXPECT_EQ(ReadFile(rc.Root() / "out" / name), "mine") << name;
  }
  EXPECT_TRUE(fs::exists(rc.Root() / "out/sub/x.out.~young.tmp"));
}

#endif

}  // namespace
