// Where each line goes and how it looks: console, main file, warnings and errors files.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "LogTestRig.h"
#include "TemporaryFile.h"

namespace {

struct LayoutCase {
  const char* name;
  int type;
  int threadNumber;  // 0: the main thread
  LogTranscript expected;
};

TEST(LogLayoutTest, EveryTypeOnMainThreadAndWorker) {
  const std::string mainHeader = BlockHeader("", "art/a.tif");
  const std::string workerHeader = BlockHeader("3> ", "art/a.tif");
  const LayoutCase cases[] = {
      {"message, main", eMessage, 0, {"  text\n", "text\r\n", "", ""}},
      {"warning, main", eWarning, 0, {"W: text\n", "text\r\n", mainHeader + "  text\r\n", ""}},
      {"error, main", eError, 0, {"E: text\n", "text\r\n", "", mainHeader + "  text\r\n"}},
      {"type 5, main", 5, 0, {"text\n", "text\r\n", "", ""}},
      {"message, worker", eMessage, 3, {"3>   text\n", "3> text\r\n", "", ""}},
      {"warning, worker", eWarning, 3,
       {"3> W: text\n", "3> text\r\n", workerHeader + "3>   text\r\n", ""}},
      {"error, worker", eError, 3,
       {"3> E: text\n", "3> text\r\n", "", workerHeader + "3>   text\r\n"}},
      {"type 5, worker", 5, 3, {"text\n", "3> text\r\n", "", ""}},
  };
  for (const LayoutCase& row : cases) {
    SCOPED_TRACE(row.name);
    LogTestRig rig;
    rig.OpenFiles();
    auto logIt = [&] {
      rig.log.SetCurrentFile("art/a.tif");
      switch (row.type) {
        case eMessage: rig.log.Log("%s", "text"); break;
        case eWarning: rig.log.LogWarning("%s", "text"); break;
        case eError: rig.log.LogError("%s", "text"); break;
        default: rig.log.LogLine(row.type, "text"); break;
      }
    };
    if (row.threadNumber > 0) {
      RunOnThread(&row.threadNumber, logIt);
    } else {
      logIt();
    }
    const LogTranscript got = rig.Finish();
    EXPECT_EQ(got.console, row.expected.console);
    EXPECT_EQ(got.main, row.expected.main);
    EXPECT_EQ(got.warnings, row.expected.warnings);
    EXPECT_EQ(got.errors, row.expected.errors);
  }
}

// The variadic entry points share one formatting path; an odd type through LogV behaves as
// LogLine with that type.
TEST(LogLayoutTest, UnknownTypeThroughLogV) {
  struct Caller {
    static void Call(RcLog& log, int type, const char* format, ...) {
      va_list args;
      va_start(args, format);
      log.LogV(type, format, args);
      va_end(args);
    }
  };
  LogTestRig rig;
  rig.OpenFiles();
  Caller::Call(rig.log, 5, "n=%d", 7);
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.console, "n=7\n");
  EXPECT_EQ(got.main, "n=7\r\n");
  EXPECT_EQ(got.warnings, "");
  EXPECT_EQ(got.errors, "");
}

TEST(LogLayoutTest, OneHeaderBlockPerSourceFile) {
  LogTestRig rig;
  rig.OpenFiles();
  rig.log.LogWarning("w0");
  rig.log.SetCurrentFile("a.tif");
  rig.log.LogWarning("w1");
  rig.log.LogError("e1");
  rig.log.LogWarning("w2");
  rig.log.SetCurrentFile("b.tif");
  rig.log.Log("m");
  rig.log.LogWarning("w3");
  rig.log.SetCurrentFile("c.tif");
  rig.log.LogError("e3");
  rig.log.LogError("e4");
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.warnings, BlockHeader("", "") + "  w0\r\n" + BlockHeader("", "a.tif") +
                              "  w1\r\n  w2\r\n" + BlockHeader("", "b.tif") + "  w3\r\n");
  EXPECT_EQ(got.errors,
            BlockHeader("", "a.tif") + "  e1\r\n" + BlockHeader("", "c.tif") + "  e3\r\n  e4\r\n");
  EXPECT_EQ(got.main, "w0\r\nw1\r\ne1\r\nw2\r\nm\r\nw3\r\ne3\r\ne4\r\n");
  EXPECT_EQ(got.console, "W: w0\nW: w1\nE: e1\nW: w2\n  m\nW: w3\nE: e3\nE: e4\n");
}

TEST(LogLayoutTest, AFailingLogFileIsReportedOnceWithItsNameAndReason) {
  FILE* full = fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  FILE* console = OpenTemporaryFile();
  {
    RcLog log;
    log.SetConsole(console);
    log.SetLogFileNames("logs/rc_log.log", "logs/rc_log_warnings.log", "logs/rc_log_errors.log");
    log.SetLogFiles(full, nullptr, nullptr);
    log.Log("one");
    log.Flush();  // as before every converter call: the buffered line meets the full device
    log.Log("two");
    log.Flush();
    log.SetConsole(stdout);
  }
  EXPECT_EQ(ReadWholeStream(console),
            "  one\nE: writing logs/rc_log.log failed (No space left on device); its later lines "
            "are lost\n  two\n");
  fclose(console);
}

TEST(LogLayoutTest, HeaderLinesBlankControlBytesOfTheFileName) {
  LogTestRig rig;
  rig.OpenFiles();
  rig.log.SetCurrentFile("art/a\tb\x1b[31m\r.tif");
  rig.log.LogWarning("w");
  rig.log.LogError("e");
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.warnings, BlockHeader("", "art/a b [31m .tif") + "  w\r\n");
  EXPECT_EQ(got.errors, BlockHeader("", "art/a b [31m .tif") + "  e\r\n");
}

// A header block carries the prefix of the thread whose line opens it.
TEST(LogLayoutTest, HeaderWrittenByWorkerCarriesItsPrefix) {
  LogTestRig rig;
  rig.OpenFiles();
  rig.log.SetCurrentFile("y.tif");
  const int number = 12;
  RunOnThread(&number, [&] {
    rig.log.SetCurrentFile("x.tif");
    rig.log.LogWarning("first");
  });
  rig.log.LogWarning("second");
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.warnings,
            BlockHeader("12> ", "x.tif") + "12>   first\r\n" + BlockHeader("", "y.tif") + "  second\r\n");
}

// A file in hand heads its lines with its own name until it names another; once its work ends,
// the work around it keeps the file's block. A thread without a work names nothing.
TEST(LogLayoutTest, AFileInHandHeadsItsLinesAndTheWorkAroundKeepsItsBlock) {
  LogTestRig rig;
  rig.OpenFiles();
  rig.log.LogWarning("before");
  {
    sys::WorkScope file;
    const std::string name = "art/b\tc.tif";
    file.Work().file = name.c_str();
    file.Work().fileLength = name.size();
    rig.log.BeginFileLines();
    rig.log.LogWarning("b1");
    rig.log.LogError("b2");
    rig.log.SetCurrentFile("art/other.tif");
    rig.log.LogError("o");
    rig.log.EndFileLines();
  }
  rig.log.LogError("after");
  std::thread bare([&] {
    rig.log.SetCurrentFile("ignored.tif");
    rig.log.LogWarning("bare");
  });
  bare.join();
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.warnings, BlockHeader("", "") + "  before\r\n" + BlockHeader("", "art/b c.tif") +
                              "  b1\r\n" + BlockHeader("", "") + "  bare\r\n");
  EXPECT_EQ(got.errors, BlockHeader("", "art/b c.tif") + "  b2\r\n" +
                            BlockHeader("", "art/other.tif") + "  o\r\n  after\r\n");
}

// Each thread names its own file: when lines of two threads alternate, every line still sits
// under a header of the file its own thread named, in each log.
TEST(LogLayoutTest, EachThreadsLinesSitUnderItsOwnFile) {
  LogTestRig rig;
  rig.OpenFiles();
  std::mutex mutex;
  std::condition_variable turnChanged;
  int turn = 0;  // even: the main thread's turn, odd: the worker's
  const auto waitFor = [&](int wanted) {
    std::unique_lock<std::mutex> lock(mutex);
    turnChanged.wait(lock, [&] { return turn == wanted; });
  };
  const auto pass = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++turn;
    turnChanged.notify_all();
  };
  const int number = 2;
  std::thread worker([&] {
    RcLog::SetThreadNumber(&number);
    const sys::WorkScope work;
    waitFor(1);
    rig.log.SetCurrentFile("b.tif");
    rig.log.LogWarning("wb1");
    pass();
    waitFor(3);
    rig.log.LogWarning("wb2");
    rig.log.LogError("eb");
    pass();
  });
  rig.log.SetCurrentFile("a.tif");
  pass();
  waitFor(2);
  rig.log.LogWarning("wa1");
  rig.log.LogError("ea");
  pass();
  waitFor(4);
  rig.log.LogWarning("wa2");
  worker.join();
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.warnings, BlockHeader("2> ", "b.tif") + "2>   wb1\r\n" +
                              BlockHeader("", "a.tif") + "  wa1\r\n" +
                              BlockHeader("2> ", "b.tif") + "2>   wb2\r\n" +
                              BlockHeader("", "a.tif") + "  wa2\r\n");
  EXPECT_EQ(got.errors,
            BlockHeader("", "a.tif") + "  ea\r\n" + BlockHeader("2> ", "b.tif") + "2>   eb\r\n");
}

TEST(LogLayoutTest, ClosedOrMissingFilesLeaveTheConsoleAlone) {
  {
    SCOPED_TRACE("no files opened");
    LogTestRig rig;
    rig.log.Log("m");
    rig.log.LogWarning("w");
    rig.log.LogError("e");
    const LogTranscript got = rig.Finish();
    EXPECT_EQ(got.console, "  m\nW: w\nE: e\n");
    EXPECT_EQ(got.main, "<missing>");
  }
  {
    SCOPED_TRACE("main file turned off");
    LogTestRig rig;
    rig.OpenFiles(/*withMain=*/false);
    rig.log.Log("m");
    rig.log.LogWarning("w");
    const LogTranscript got = rig.Finish();
    EXPECT_EQ(got.console, "  m\nW: w\n");
    EXPECT_EQ(got.main, "<missing>");
    EXPECT_EQ(got.warnings, BlockHeader("", "") + "  w\r\n");
    EXPECT_EQ(got.errors, "");
  }
  {
    SCOPED_TRACE("after closing");
    LogTestRig rig;
    rig.OpenFiles();
    rig.log.Log("before");
    rig.log.CloseLogFiles();
    rig.log.LogWarning("after");
    const LogTranscript got = rig.Finish();
    EXPECT_EQ(got.console, "  before\nW: after\n");
    EXPECT_EQ(got.main, "before\r\n");
    EXPECT_EQ(got.warnings, "");
  }
}

TEST(LogLayoutTest, QuietWritesBareLinesToTheMainFileOnly) {
  LogTestRig rig;
  rig.OpenFiles();
  rig.log.Log("banner");
  rig.log.SetQuiet(true);
  rig.log.SetCurrentFile("a.tif");
  rig.log.Log("m");
  rig.log.LogWarning("w");
  const int number = 2;
  RunOnThread(&number, [&] { rig.log.LogError("e\nf"); });
  rig.log.LogLine(5, "five");
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.console, "  banner\n");
  EXPECT_EQ(got.main, "banner\r\nm\nw\ne\nf\nfive\n");
  EXPECT_EQ(got.warnings, "");
  EXPECT_EQ(got.errors, "");
}

TEST(LogLayoutTest, QuietWithoutMainFileWritesNothing) {
  LogTestRig rig;
  rig.OpenFiles(/*withMain=*/false);
  rig.log.SetQuiet(true);
  rig.log.LogWarning("w");
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.console, "");
  EXPECT_EQ(got.main, "<missing>");
  EXPECT_EQ(got.warnings, "");
}

TEST(LogLayoutTest, ThreadNumbers) {
  LogTestRig rig;
  EXPECT_EQ(rig.log.GetThreadNumber(), 0);
  int seen = 99;
  RunOnThread(nullptr, [&] { seen = rig.log.GetThreadNumber(); });
  EXPECT_EQ(seen, -1);
  const int number = 4;
  RunOnThread(&number, [&] { seen = rig.log.GetThreadNumber(); });
  EXPECT_EQ(seen, 4);
  // A thread without a number logs without a prefix.
  RunOnThread(nullptr, [&] { rig.log.Log("anon"); });
  EXPECT_EQ(rig.Finish().console, "  anon\n");
}

}  // namespace
