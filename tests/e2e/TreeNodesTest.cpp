// Every entry of a source tree is converted or reported: FIFOs and other nodes that are no
// regular files, folders that cannot be read (a path over the system's limit), links to files.
#include "E2eTest.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

class TreeNodesTest : public E2eTest {};

#ifndef _WIN32

TEST_F(TreeNodesTest, AFifoIsPassedOverWithAMessageInsteadOfHangingTheRun) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  ASSERT_EQ(0, mkfifo(Src("b.tst").c_str(), 0666));
  const struct {
    std::string filespec;
    std::vector<std::string> outputs;
    int status;
  } cases[] = {
      {"src", {"a.out"}, 0},
      {"src/*.tst", {"a.out"}, 0},
      {"src/b.tst", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filespec);
    fs::remove_all(rc.Root() / "out");
    const RcResult result = rc.Run({c.filespec, "/p=PC", "/targetroot=out"});
    EXPECT_EQ(1, CountContaining(Out(result), "Passing over src/b.tst: not a regular file (a FIFO, "
                                              "socket or device)"))
        << result.out;
    EXPECT_EQ(c.outputs, ListFiles(rc.Root() / "out"));
    EXPECT_EQ(c.status, result.exitCode);
  }
}

TEST_F(TreeNodesTest, ALinkToAFileCountsAsThatFile) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  rc.WriteFile("elsewhere/real.tst", "content behind the link\n");
  fs::create_symlink(rc.Root() / "elsewhere/real.tst", Src("link.tst"));

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out"});

  EXPECT_EQ((std::vector<std::string>{"a.out", "link.out"}), ListFiles(rc.Root() / "out"));
  EXPECT_EQ("TestA\ncontent behind the link\n", ReadFile(rc.Root() / "out/link.out"));
  EXPECT_EQ(0, result.exitCode) << result.out;
}

// Folders are made one level at a time from inside the previous one, as only a relative path
// stays under the limit.
class DeepTree {
 public:
  DeepTree(const fs::path& top, int levels) : top(top), levels(levels) {
    const fs::path start = fs::current_path();
    fs::current_path(top);
    for (int i = 0; i < levels; ++i) {
      fs::create_directory(Name());
      fs::current_path(Name());
    }
    std::FILE* file = std::fopen("deep.tst", "wb");
    if (file != nullptr) std::fclose(file);
    fs::current_path(start);
  }
  ~DeepTree() {
    const fs::path start = fs::current_path();
    fs::current_path(top);
    for (int i = 0; i < levels; ++i) fs::current_path(Name());
    unlink("deep.tst");
    for (int i = 0; i < levels; ++i) {
      fs::current_path("..");
      rmdir(Name().c_str());
    }
    fs::current_path(start);
  }
  static std::string Name() { return std::string(200, 'd'); }

 private:
  fs::path top;
  int levels;
};

TEST_F(TreeNodesTest, AFolderBeyondThePathLimitIsAWarningNamingIt) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  const DeepTree deep(Src(), 25);  // 25 levels of 200 characters: beyond the 4096 of Linux

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out"});

  const std::vector<std::string> out = Out(result);
  int warnings = 0;
  for (const std::string& line : out) {
    if (line.rfind("W: Cannot read folder src/" + DeepTree::Name(), 0) == 0) {
      ++warnings;
      EXPECT_NE(line.find(" (File name too long); its files are not converted"), std::string::npos)
          << line;
    }
  }
  EXPECT_EQ(1, warnings) << result.out;
  EXPECT_EQ((std::vector<std::string>{"a.out"}), ListFiles(rc.Root() / "out"));
  EXPECT_EQ(0, result.exitCode);
}

#endif

}  // namespace
