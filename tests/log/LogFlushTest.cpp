// When lines reach the disk: the main file and a console that is no terminal take whole buffers
// between converter calls, everything before a converter call, and every line during one.
#include <gtest/gtest.h>

#include <stdexcept>

#include "LogTestRig.h"

namespace {

class LogFlushTest : public testing::Test {
 protected:
  void SetUp() override { rig.OpenFiles(); }
  void TearDown() override {
    rig.log.CloseLogFiles();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // What another reader of the files sees now, without flushing the log's streams.
  LogTranscript OnDisk() const { return ReadTranscript(folder); }

  std::filesystem::path folder = MakeFreshFolder();
  LogTestRig rig{folder};
};

TEST_F(LogFlushTest, LinesBetweenConverterCallsWaitInTheBuffers) {
  rig.log.Log("before");
  EXPECT_EQ(OnDisk().main, "");
  EXPECT_EQ(OnDisk().console, "");

  rig.log.BeginConverterCall();
  EXPECT_EQ(OnDisk().main, "before\r\n");
  EXPECT_EQ(OnDisk().console, "  before\n");

  rig.log.Log("inside");
  EXPECT_EQ(OnDisk().main, "before\r\ninside\r\n");
  EXPECT_EQ(OnDisk().console, "  before\n  inside\n");
  rig.log.EndConverterCall();

  rig.log.Log("after");
  EXPECT_EQ(OnDisk().main, "before\r\ninside\r\n");
  rig.log.Flush();
  EXPECT_EQ(OnDisk().main, "before\r\ninside\r\nafter\r\n");
  EXPECT_EQ(OnDisk().console, "  before\n  inside\n  after\n");
}

TEST_F(LogFlushTest, WarningsAndErrorsFilesGetEveryLineAtOnce) {
  rig.log.SetCurrentFile("art/a.tif");
  rig.log.LogWarning("careful");
  rig.log.LogError("broken");
  const LogTranscript now = OnDisk();
  EXPECT_EQ(now.warnings, BlockHeader("", "art/a.tif") + "  careful\r\n");
  EXPECT_EQ(now.errors, BlockHeader("", "art/a.tif") + "  broken\r\n");
  EXPECT_EQ(now.main, "");
}

TEST_F(LogFlushTest, AConverterCallThatThrowsStillEndsItsScope) {
  try {
    const ConverterCallScope call(rig.log);
    throw std::runtime_error("from the converter");
  } catch (const std::runtime_error&) {
  }
  rig.log.Log("later");
  EXPECT_EQ(OnDisk().main, "");
}

TEST_F(LogFlushTest, QuietLinesFollowTheSameRule) {
  rig.log.SetQuiet(true);
  rig.log.Log("bare");
  EXPECT_EQ(OnDisk().main, "");
  {
    const ConverterCallScope call(rig.log);
    EXPECT_EQ(OnDisk().main, "bare\n");
    rig.log.Log("inside");
    EXPECT_EQ(OnDisk().main, "bare\ninside\n");
  }
}

// A worker's buffered lines keep their order against its own other lines, and reach the disk
// whenever a converter call begins on any thread: a crash inside it loses none of them.
TEST_F(LogFlushTest, AWorkersBufferedLinesGoOutWholeAndInOrder) {
  const int worker = 2;
  std::string afterWarning;
  std::string afterOtherThreadsCall;
  RunOnThread(&worker, [&] {
    const ThreadBufferScope buffered(rig.log);
    rig.log.Log("one");
    rig.log.Log("two");
    rig.log.LogWarning("three");
    afterWarning = OnDisk().main;
    rig.log.Log("four");
    RunOnThread(nullptr, [&] {
      const ConverterCallScope call(rig.log);
      afterOtherThreadsCall = OnDisk().main;
    });
    rig.log.Log("five");
  });
  rig.log.Flush();
  EXPECT_EQ(OnDisk().main, "2> one\r\n2> two\r\n2> three\r\n2> four\r\n2> five\r\n");
  EXPECT_EQ(OnDisk().console, "2>   one\n2>   two\n2> W: three\n2>   four\n2>   five\n");
  EXPECT_EQ(afterOtherThreadsCall, "2> one\r\n2> two\r\n2> three\r\n2> four\r\n");
  EXPECT_EQ(afterWarning, "");  // written to the stream, not yet flushed
}

}  // namespace
