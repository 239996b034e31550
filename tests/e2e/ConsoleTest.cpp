// How the console and the logs read on real runs: each file's lines together on threads, the
// brief console, the status line that follows the run.
#include <set>

#include "E2eTest.h"

namespace {

class ConsoleTest : public E2eTest {};

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("f" + std::to_string(i) + ".tst");
  return names;
}

std::string JoinedNames(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
  return list;
}

// With eight workers every file's warnings and errors stand under one header block in each
// log, and its lines follow each other on the console.
TEST_F(ConsoleTest, OnThreadsEachFileHasOneBlockInEveryLogAndOnTheConsole) {
  SetUpCompileRun();
  const std::vector<std::string> names = Numbered(40);
  WriteSources(names);
  const std::string all = JoinedNames(names);

  const RcResult result = rc.Run({"src", "/p=PC", "/threads=8", "/refresh", "/test_warn=" + all,
                                  "/test_error=" + all, "/test_fail=" + all});
  if (RanOnOneCore(result)) GTEST_SKIP() << "one core: no workers";

  const std::vector<std::string> out = Out(result);
  const std::string errors = ReadFile(rc.BinDir() / "rc_log_errors.log");
  const std::string warnings = ReadFile(rc.BinDir() / "rc_log_warnings.log");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = NativePath("src/" + name);
    // The header names the file once per log; its lines follow it.
    const std::string header = "> " + path + "\r\n";
    for (const std::string* log : {&errors, &warnings}) {
      const size_t at = log->find(header);
      ASSERT_NE(std::string::npos, at);
      EXPECT_EQ(std::string::npos, log->find(header, at + 1));
      const size_t next = at + header.size();
      const std::string line = log->substr(next, log->find("\r\n", next) - next);
      EXPECT_NE(std::string::npos, line.find("  test ")) << line;
      EXPECT_NE(std::string::npos, line.find(name)) << line;
    }
    EXPECT_NE(std::string::npos, errors.find("  test error for " + name + "\r\n", 0));
    // On the console: File=, then its warning and its two errors, one after another.
    int file = -1;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i].find("File='" + name + "'") != std::string::npos) file = static_cast<int>(i);
    }
    ASSERT_NE(-1, file) << result.out;
    ASSERT_LT(static_cast<size_t>(file + 3), out.size());
    EXPECT_NE(std::string::npos, out[file + 1].find("W: test warning for " + name));
    EXPECT_NE(std::string::npos, out[file + 2].find("E: test error for " + name));
    EXPECT_NE(std::string::npos, out[file + 3].find("E: failed to convert file"));
  }
  EXPECT_EQ(1, result.exitCode);
}

// A brief console: a no-op over thousands of files is a few lines, and a file's warnings and
// errors name it; rc_log.log still holds the start-up listing and every file's line.
TEST_F(ConsoleTest, ABriefConsoleShowsTheSummaryAndEachFilesProblemsWithItsName) {
  SetUpCompileRun("", "brief=1\n");
#ifdef _WIN32
  const int count = 300;  // the same lines; under Wine thousands of files cost many seconds
#else
  const int count = 2750;
#endif
  const std::vector<std::string> names = Numbered(count);
  WriteSources(names);
  ASSERT_EQ(0, rc.Run({"src", "/p=PC", "/targetroot=out", "/record=1"}).exitCode);

  const RcResult noOp = rc.Run({"src", "/p=PC", "/targetroot=out", "/record=1", "/threads=4"});

  const std::vector<std::string> out = Out(noOp);
  ASSERT_GE(out.size(), 2u);
  EXPECT_LE(out.size() - 2, 5u) << noOp.out;  // after the banner's two lines
  EXPECT_EQ(Msg("0 converted, " + std::to_string(count) + " up to date, 0 failed"), out.back())
      << noOp.out;
  const std::string mainLog = ReadFile(rc.BinDir() / "rc_log.log");
  EXPECT_NE(std::string::npos, mainLog.find("CommandLine:\r\n")) << mainLog.substr(0, 400);
  EXPECT_NE(std::string::npos, mainLog.find("Registering sub compilers"));
  EXPECT_NE(std::string::npos, mainLog.find("Skipping " + NativePath("src/" + names.back()) +
                                            ": File is up to date"));

  const RcResult failing = rc.Run({"src/f7.tst", "/p=PC", "/targetroot=out", "/refresh",
                                   "/test_warn=f7.tst", "/test_fail=f7.tst"});
  const std::vector<std::string> failedOut = Out(failing);
  // A file given as it is keeps its spelling.
  EXPECT_EQ(1, CountLines(failedOut, "W: src/f7.tst: test warning for f7.tst")) << failing.out;
  EXPECT_EQ(1, CountLines(failedOut, "E: src/f7.tst: failed to convert file"));
  EXPECT_EQ(0, CountContaining(failedOut, "File='")) << failing.out;
  EXPECT_EQ(1, CountLines(failedOut, Msg("0 converted, 1 failed")));
  EXPECT_EQ(1, failing.exitCode);

  // A dry run's answer is its listing, so a brief console shows it, from workers too.
  const RcResult dry = rc.Run({"src/f7.tst", "src/f8.tst", "/p=PC", "/targetroot=out", "/n",
                               "/refresh", "/threads=2"});
  for (const char* name : {"src/f7.tst", "src/f8.tst"}) {  // as given
    EXPECT_EQ(1, CountContaining(Out(dry), std::string("Would convert ") + name)) << dry.out;
  }
}

#ifndef _WIN32
// The status line follows the run: it names the file started last, not the first one for good.
TEST_F(ConsoleTest, TheStatusLineNamesTheFilesAsTheRunGoesOn) {
  SetUpCompileRun();
  const std::vector<std::string> names = Numbered(20);
  WriteSources(names);

  const RcResult terminal = rc.RunInTerminal({"src", "/p=PC", "/refresh", "/test_sleep=60"});

  EXPECT_EQ(0, terminal.exitCode) << terminal.out;
  std::set<std::string> shown;
  for (size_t at = terminal.out.find("s: "); at != std::string::npos;
       at = terminal.out.find("s: ", at + 1)) {
    const size_t end = terminal.out.find_first_of("\r\n", at);
    shown.insert(terminal.out.substr(at + 3, end - at - 3));
  }
  EXPECT_GT(shown.size(), 2u) << terminal.out;
}
#endif

}  // namespace
