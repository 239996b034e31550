// Every entry of a source tree is converted or reported: FIFOs and other nodes that are no
// regular files, folders that cannot be read (a path over the system's limit), links to files.
#include <nlohmann/json.hpp>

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

TEST_F(TreeNodesTest, AFolderBeyondThePathLimitIsAnErrorNamingItInTheReport) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  const DeepTree deep(Src(), 25);  // 25 levels of 200 characters: beyond the 4096 of Linux

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out", "/summary=report.json"});

  const std::vector<std::string> out = Out(result);
  std::string folder;
  for (const std::string& line : out) {
    const std::string head = "E: Cannot read folder ";
    const std::string tail = " (File name too long); its files are not converted";
    if (line.rfind(head + "src/" + DeepTree::Name(), 0) != 0) continue;
    EXPECT_TRUE(folder.empty()) << "a second error: " << line;
    ASSERT_GT(line.size(), head.size() + tail.size());
    EXPECT_EQ(tail, line.substr(line.size() - tail.size())) << line;
    folder = line.substr(head.size(), line.size() - head.size() - tail.size());
  }
  ASSERT_FALSE(folder.empty()) << result.out;
  EXPECT_EQ((std::vector<std::string>{"a.out"}), ListFiles(rc.Root() / "out"));
  // Its files are not converted: the run did less than asked.
  EXPECT_EQ(1, result.exitCode);
  const nlohmann::json report = nlohmann::json::parse(ReadFile(rc.Root() / "report.json"));
  ASSERT_EQ(1u, report["unreadableFolders"].size()) << report.dump(2);
  EXPECT_EQ(folder, report["unreadableFolders"][0]["path"]);
  EXPECT_EQ("File name too long", report["unreadableFolders"][0]["reason"]);
  EXPECT_EQ(1, report["totals"]["converted"]);
}

#endif

}  // namespace
