#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/PathText.h"
#include "config/Config.h"
#include "processing/InputFiles.h"
#include "log/Log.h"
#include "ConsoleCapture.h"
#include "MemoryDisk.h"
#include "NativePath.h"
#include "processing/ScanFolder.h"
#include "TemporaryFile.h"

namespace {

using Names = std::vector<std::string>;

// The scan on one thread; the same scan on four must give the same list.
Names Scan(Disk& files, const std::string& folder, const std::string& pattern,
           bool recursive) {
  Names list;
  ScanFolder(files, folder, pattern, list, recursive);
  Names threaded;
  ScanFolder(files, folder, pattern, threaded, recursive, nullptr, nullptr, nullptr, 4);
  EXPECT_EQ(list, threaded) << "four threads";
  return list;
}

TEST(ScanFolder, UnreadableFoldersAreWarningsAndSpecialNodesArePassedOverWithAMessage) {
  MemoryDisk files;
  files.AddFile("src/a.tga");
  files.AddSpecial("src/fifo.tga");
  files.AddFile("src/locked/b.tga");
  files.AddFile("src/open/c.tga");
  files.FailListing("src/locked/", "Permission denied");
  ConsoleCapture console;
  RcLog log;
  log.SetConsole(console.File());

  Names list;
  ScanFolder(files, "src/", "*.tga", list, true, &log);

  EXPECT_EQ(list, (Names{"a.tga", NativePath("open/c.tga")}));
  const std::string locked = "src/" + NativePath("locked/");
  EXPECT_EQ(console.Text(),
            "  Passing over src/fifo.tga: not a regular file (a FIFO, socket or device)\n"
            "E: Cannot read folder " + locked + " (Permission denied); its files are not converted\n");
  // Without a log the same scan stays silent, as it always was.
  list.clear();
  ScanFolder(files, "src/", "*.tga", list, true);
  EXPECT_EQ(list, (Names{"a.tga", NativePath("open/c.tga")}));
}

// What a scan gave: the list, the sizes, the folders it could not read and its messages.
struct ScanResult {
  Names list;
  std::vector<uint64_t> sizes;
  std::vector<std::string> unreadable;
  std::string messages;
  bool operator==(const ScanResult&) const = default;
};

ScanResult ScanWithThreads(Disk& files, const std::string& pattern, unsigned threads) {
  ConsoleCapture console;
  RcLog log;
  log.SetConsole(console.File());
  ScanResult result;
  std::vector<FolderReport> unreadable;
  ScanFolder(files, "src/", pattern, result.list, true, &log, &result.sizes, &unreadable, threads);
  for (const FolderReport& folder : unreadable) result.unreadable.push_back(folder.path);
  result.messages = console.Text();
  return result;
}

// A tree of many folders, a few at each depth, with links into it (loops, and second ways into
// folders reached before and after the link in the scan's order), folders that cannot be read
// and special nodes: threads list it as one thread does, whatever the pattern.
TEST(ScanFolder, ThreadsListATreeOfManyFoldersAsOneThreadDoes) {
  MemoryDisk files;
  std::mt19937 random(29);
  std::vector<std::string> folders = {"src/"};
  for (size_t i = 0; folders.size() < 160; ++i) {
    const std::string& parent = folders[i % folders.size()];
    const std::string folder = parent + (random() % 2 ? "d" : "D") + std::to_string(random() % 50) + "/";
    files.AddFolder(folder);
    if (folder.size() < 40) folders.push_back(folder);
  }
  for (const std::string& folder : folders) {
    for (int f = 0; f < static_cast<int>(random() % 6); ++f) {
      files.AddFile(folder + "f" + std::to_string(random() % 20) + (f % 2 ? ".tga" : ".tif"));
    }
  }
  files.AddLink("src/aaa", folders[40].substr(0, folders[40].size() - 1));  // before its folder
  files.AddLink("src/zzz", folders[7].substr(0, folders[7].size() - 1));    // after it
  files.AddLink(folders[60] + "up", "src");                                 // a loop
  files.AddSpecial(folders[12] + "fifo.tga");
  files.FailListing(folders[20], "Permission denied");
  files.FailListing(folders[90], "Input/output error");

  for (const char* pattern : {"*.*", "*.tga"}) {
    SCOPED_TRACE(pattern);
    const ScanResult one = ScanWithThreads(files, pattern, 1);
    EXPECT_GT(one.list.size(), 50u);
    EXPECT_EQ(2u, one.unreadable.size());
    EXPECT_NE(one.messages.find("Passing over"), std::string::npos);
    for (const unsigned threads : {2u, 8u}) {
      EXPECT_EQ(one, ScanWithThreads(files, pattern, threads)) << threads << " threads";
    }
  }
}

// A listing that throws on a thread of a threaded scan ends the scan with that error on the
// calling thread, and nothing waits for it: here the memory disk's guard against a scan running
// in circles, reached after a few hundred scans.
TEST(ScanFolder, AThreadedScanEndsWithTheErrorOfAListing) {
  MemoryDisk files;
  for (int d = 0; d < 40; ++d) files.AddFile("src/d" + std::to_string(d) + "/a.tga");
  int scans = 0;
  bool thrown = false;
  while (!thrown && scans < 2 * MemoryDisk::kMaxFindCalls) {
    Names list;
    try {
      ScanFolder(files, "src/", "*.*", list, true, nullptr, nullptr, nullptr, 4);
      ASSERT_EQ(40u, list.size());
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ("scan runs in circles", error.what());
      thrown = true;
    }
    ++scans;
  }
  EXPECT_TRUE(thrown);
  EXPECT_GT(scans, 100);
}

TEST(ScanFolder, ListsMatchingFilesAndSkipsDotFolders) {
  MemoryDisk files;
  files.AddFile("src/a.tga");
  files.AddFile("src/a.tif");
  files.AddFile("src/sub/b.tga");
  files.AddFile("src/.hidden/c.tga");
  files.AddFile("src/.tga");

  EXPECT_EQ(Scan(files, "src/", "*.tga", true),
            (Names{".tga", "a.tga", NativePath("sub/b.tga")}));
  EXPECT_EQ(Scan(files, "src/", "*.tga", false), (Names{".tga", "a.tga"}));
  EXPECT_EQ(Scan(files, "src/", "*.TGA", false), (Names{".tga", "a.tga"}));
  EXPECT_EQ(Scan(files, "src/", "?.t*", false), (Names{"a.tga", "a.tif"}));
}

TEST(ScanFolder, GoesDepthFirstWithEachFolderFilesBeforeItsSubFolders) {
  MemoryDisk files;
  files.AddFile("src/z.tga");
  files.AddFile("src/B/3.tga");
  files.AddFile("src/a/1.tga");
  files.AddFile("src/a/deep/2.tga");
  files.AddFile("src/a/y.tga");

  EXPECT_EQ(Scan(files, "src/", "*.tga", true),
            (Names{"z.tga", NativePath("a/1.tga"), NativePath("a/y.tga"),
                   NativePath("a/deep/2.tga"), NativePath("B/3.tga")}));
}

TEST(ScanFolder, NeverListsAFolderButScansIt) {
  MemoryDisk files;
  files.AddFile("src/x.tga/inner.tga");
  files.AddFolder("src/empty.tga");

  EXPECT_EQ(Scan(files, "src/", "*.tga", true), (Names{NativePath("x.tga/inner.tga")}));
  EXPECT_EQ(Scan(files, "src/", "*.tga", false), Names{});
}

TEST(ScanFolder, EntersEveryFolderOnceSoALinkLoopEnds) {
  MemoryDisk files;
  files.AddFile("src/a.tga");
  files.AddFile("src/sub/b.tga");
  files.AddLink("src/sub/back", "src");       // a loop up to the top
  files.AddLink("src/twin", "src/sub");       // a second way into sub

  EXPECT_EQ(Scan(files, "src/", "*.tga", true), (Names{"a.tga", NativePath("sub/b.tga")}));
}

TEST(ScanFolder, SearchesTheCurrentFolderWhenTheFolderIsEmpty) {
  MemoryDisk files;
  files.AddFile("a.tga");
  files.AddFile("sub/b.tga");

  EXPECT_EQ(Scan(files, "", "*.tga", true), (Names{"a.tga", NativePath("sub/b.tga")}));
}

TEST(ScanFolder, AMissingFolderGivesNothing) {
  MemoryDisk files;
  EXPECT_EQ(Scan(files, "nowhere/", "*.*", true), Names{});
}

TEST(ScanFolder, EndsALinkLoopOnTheRealDisk) {
  namespace fs = std::filesystem;
  std::random_device random;
  const fs::path root = fs::temp_directory_path() / ("rc_scan_" + std::to_string(random()));
  fs::create_directories(root / "sub");
  std::ofstream(root / "a.tga") << "a";
  std::ofstream(root / "sub" / "b.tga") << "b";
  std::error_code linkError;
  fs::create_directory_symlink(root, root / "sub" / "loop", linkError);
  if (linkError) {
    fs::remove_all(root);
#ifdef _WIN32
    GTEST_SKIP() << "no folder link can be made here (" << linkError.message()
                 << "): Wine has none, Windows only for administrators or in developer mode";
#endif
    FAIL() << "no folder link: " << linkError.message();
  }

  const Names list = Scan(RealDisk(), root.string() + kNativeSeparator, "*.tga", true);
  fs::remove_all(root);
  EXPECT_EQ(list, (Names{"a.tga", NativePath("sub/b.tga")}));
}

// A log whose console is a temporary file.
class CollectInputFilesTest : public ::testing::Test {
 protected:
  CollectInputFilesTest() : console(OpenTemporaryFile()) {
    log.SetConsole(console);
    files.AddFile("src/a.tga");
    files.AddFile("src/a.tif");
    files.AddFile("src/sub/b.tga");
    files.AddFile("top.tga");
  }
  ~CollectInputFilesTest() override {
    log.SetConsole(stdout);
    std::fclose(console);
  }

  std::string ConsoleText() {
    std::fflush(console);
    std::rewind(console);
    std::string text;
    char chunk[1024];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), console)) > 0) text.append(chunk, got);
    return text;
  }

  void Collect(const std::string& fileSpec, bool recursive) {
    CollectInputFiles(files, log, config, fileSpec, recursive, list, sourceFolder);
  }

  FILE* console;
  RcLog log;
  MemoryDisk files;
  Config config;
  Names list;
  std::string sourceFolder = "unset";
};

const char kScanningLines[] = "  \n  Scanning drectory ...\n  \n";

TEST_F(CollectInputFilesTest, APatternScansItsFolder) {
  Collect("src/*.tga", true);
  EXPECT_EQ(sourceFolder, "src/");
  EXPECT_EQ(list, (Names{"a.tga", NativePath("sub/b.tga")}));
  EXPECT_EQ(ConsoleText(), kScanningLines);
}

TEST_F(CollectInputFilesTest, APatternWithoutFolderScansTheCurrentFolder) {
  Collect("*.tga", false);
  EXPECT_EQ(sourceFolder, "");
  EXPECT_EQ(list, (Names{"top.tga"}));
  EXPECT_EQ(ConsoleText(), kScanningLines);
}

TEST_F(CollectInputFilesTest, APatternThatMatchesNothingGivesAnEmptyList) {
  Collect("nowhere/*.tga", true);
  EXPECT_EQ(sourceFolder, "nowhere/");
  EXPECT_EQ(list, Names{});
  EXPECT_EQ(ConsoleText(), kScanningLines);
}

TEST_F(CollectInputFilesTest, AFolderGetsItsSeparatorAndEveryFile) {
  Collect("src", true);
  EXPECT_EQ(sourceFolder, NativePath("src/"));
  EXPECT_EQ(list, (Names{"a.tga", "a.tif", NativePath("sub/b.tga")}));
  EXPECT_EQ(ConsoleText(), "");
}

TEST_F(CollectInputFilesTest, AFolderIsScannedWithThePatternOfTheKeyFile) {
  config.SetConfigKey(ePriorityCommandLine, "file", "*.tif");
  Collect("src/", true);
  EXPECT_EQ(sourceFolder, "src/");
  EXPECT_EQ(list, (Names{"a.tif"}));
}

TEST_F(CollectInputFilesTest, AnExistingFileIsTheOnlyEntryEvenWithRecursion) {
  Collect("src/sub/b.tga", true);
  EXPECT_EQ(sourceFolder, "src/sub/");
  EXPECT_EQ(list, (Names{"b.tga"}));
  EXPECT_EQ(ConsoleText(), "");
}

// The union of several filespecs: each file once, in the order given; filespecs in
// one folder keep it, others are taken from their common parent; misses are named.
TEST_F(CollectInputFilesTest, SeveralSpecificationsGiveTheUnionOnce) {
  const struct {
    const char* name;
    std::vector<std::string> filespecs;
    std::string sourceFolder;
    Names files;
    size_t unmatched;
  } cases[] = {
      {"files of one folder", {"src/a.tif", "src/a.tga", "src/a.tif"}, "src/", {"a.tif", "a.tga"}, 0},
      {"a folder and a file in it", {"src/", "src/a.tga"}, "src/",
       {"a.tga", "a.tif", NativePath("sub/b.tga")}, 0},
      {"folders apart", {"src/sub/b.tga", "top.tga"}, "",
       {NativePath("src/sub/") + "b.tga", "top.tga"}, 0},
      {"a miss among hits", {"src/a.tif", "src/none.tif"}, "src/", {"a.tif"}, 1},
      {"no filespec", {}, "", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunInputs inputs = CollectRunInputs(files, log, config, c.filespecs, true);
    EXPECT_EQ(inputs.sourceFolder, c.sourceFolder);
    EXPECT_EQ(inputs.files, c.files);
    EXPECT_EQ(inputs.unmatched.size(), c.unmatched);
  }
}

}  // namespace
