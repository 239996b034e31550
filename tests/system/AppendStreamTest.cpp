// Lines appended to a file or a FIFO: kept whole, never a stall or a killed process when no
// one reads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "TempFolder.h"
#include "system/AppendStream.h"

namespace {

std::string Content(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(AppendStream, AddsLinesAtTheEndOfAFileMadeWhenMissing) {
  TempFolder folder;
  const std::string path = folder.Path("events.jsonl");
  folder.Write("events.jsonl", "earlier\n");
  {
    sys::AppendStream stream(path);
    std::string reason;
    EXPECT_EQ(stream.Append("one\n", reason), sys::AppendStream::Result::Written);
    EXPECT_EQ(stream.Append("two\n", reason), sys::AppendStream::Result::Written);
  }
  EXPECT_EQ(Content(path), "earlier\none\ntwo\n");
  sys::AppendStream fresh(folder.Path("new.jsonl"));
  std::string reason;
  EXPECT_EQ(fresh.Append("x\n", reason), sys::AppendStream::Result::Written);
  EXPECT_EQ(Content(folder.Path("new.jsonl")), "x\n");
  sys::AppendStream nowhere(folder.Path("missing/folder/e.jsonl"));
  EXPECT_EQ(nowhere.Append("x\n", reason), sys::AppendStream::Result::Failed);
  EXPECT_FALSE(reason.empty());
}

#ifndef _WIN32
TEST(AppendStream, AFifoWithoutReaderNeitherBlocksNorEndsTheProcess) {
  TempFolder folder;
  const std::string path = folder.Path("events.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  sys::AppendStream stream(path);
  std::string reason;
  EXPECT_EQ(stream.Append("before\n", reason), sys::AppendStream::Result::NoReader);

  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(stream.Append("read\n", reason), sys::AppendStream::Result::Written);
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 5);
  EXPECT_STREQ(got, "read\n");
  close(reader);
  // The reader left: EPIPE, with SIGPIPE held back (else this test program would end here).
  EXPECT_EQ(stream.Append("after\n", reason), sys::AppendStream::Result::NoReader);
  EXPECT_EQ(stream.Append("later\n", reason), sys::AppendStream::Result::NoReader);
}
#endif

}  // namespace
