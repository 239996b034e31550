#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "System.h"
#include "TempFolder.h"

namespace {

std::vector<std::string> Names(const std::vector<os::DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const os::DirectoryEntry& entry : entries) {
    names.push_back(entry.name + (entry.isFolder ? "/" : ""));
  }
  return names;
}

std::string Content(const std::string& path) {
  std::string content;
  EXPECT_TRUE(os::ReadWholeFile(path, content)) << path;
  return content;
}

// Runs a piece of a test in another working folder and comes back.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

}  // namespace

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Write("b.tga", "b");
    tree.Write("A.TGA", "a");
    tree.Write("c.tif", "c");
    tree.Write("noext", "n");
    tree.MakeFolder("Sub.tga");
    tree.MakeFolder("dir");
    std::filesystem::create_directory_symlink(tree.Path("dir"), tree.Path("linkdir"));
    std::filesystem::create_symlink(tree.Path("c.tif"), tree.Path("link.tif"));
    std::filesystem::create_symlink(tree.Path("missing"), tree.Path("dangling"));
  }
  TempFolder tree;
};

TEST_F(FindFilesTest, ListsMatchesSortedWithFoldersFlagged) {
  EXPECT_EQ(Names(os::FindFiles(tree.Folder(), "*.*")),
            (std::vector<std::string>{"A.TGA", "b.tga", "c.tif", "dangling", "dir/", "link.tif",
                                      "linkdir/", "noext", "Sub.tga/"}));
  EXPECT_EQ(Names(os::FindFiles(tree.Folder(), "*.tga")),
            (std::vector<std::string>{"A.TGA", "b.tga", "Sub.tga/"}));
  // Without the trailing separator the folder flags still come out right.
  EXPECT_EQ(Names(os::FindFiles(tree.Path("."), "*.tga")),
            (std::vector<std::string>{"A.TGA", "b.tga", "Sub.tga/"}));
  EXPECT_EQ(Names(os::FindFiles(tree.Folder(), "?.t*")),
            (std::vector<std::string>{"A.TGA", "b.tga", "c.tif"}));
  EXPECT_TRUE(os::FindFiles(tree.Folder(), "*.xyz").empty());
  EXPECT_TRUE(os::FindFiles(tree.Folder() + "nothere/", "*.*").empty());
}

TEST_F(FindFilesTest, EmptyFolderMeansTheWorkingFolder) {
  WorkingFolder inside(tree.Path("dir"));
  tree.Write("dir/x.tga", "x");
  EXPECT_EQ(Names(os::FindFiles("", "*")), std::vector<std::string>{"x.tga"});
}

TEST_F(FindFilesTest, FolderIdentityFollowsLinks) {
  uint64_t device = 0, inode = 0, linkDevice = 0, linkInode = 0, otherDevice = 0, otherInode = 0;
  ASSERT_TRUE(os::GetFolderIdentity(tree.Folder() + "dir/", device, inode));
  ASSERT_TRUE(os::GetFolderIdentity(tree.Folder() + "linkdir", linkDevice, linkInode));
  ASSERT_TRUE(os::GetFolderIdentity(tree.Folder() + "Sub.tga", otherDevice, otherInode));
  EXPECT_EQ(device, linkDevice);
  EXPECT_EQ(inode, linkInode);
  EXPECT_NE(inode, otherInode);
  EXPECT_FALSE(os::GetFolderIdentity(tree.Folder() + "nothere", device, inode));
  EXPECT_FALSE(os::GetFolderIdentity(tree.Path("b.tga"), device, inode));
}

TEST(FileKind, TellsFilesFoldersAndNothing) {
  TempFolder folder;
  folder.Write("f", "x");
  EXPECT_EQ(os::GetFileKind(folder.Path("f")), os::FileKind::File);
  EXPECT_EQ(os::GetFileKind(folder.Folder()), os::FileKind::Folder);
  EXPECT_EQ(os::GetFileKind(folder.Path("missing")), os::FileKind::Missing);
  EXPECT_EQ(os::GetFileKind(""), os::FileKind::Missing);
}

TEST(FileTimestamp, MissingIsZeroAndALaterWriteCounts) {
  TempFolder folder;
  EXPECT_EQ(os::GetFileTimestamp(folder.Path("missing")), 0u);
  folder.Write("f", "x");
  const uint32_t now = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  const uint32_t fresh = os::GetFileTimestamp(folder.Path("f"));
  EXPECT_GE(fresh + 5, now);
  EXPECT_LE(fresh, now + 5);

  // A birth time cannot be set, but a last-write time in the future wins over it.
  const uint32_t future = now + 100000;
  const struct timespec times[2] = {{future, 0}, {future, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.Path("f").c_str(), times, 0), 0);
  EXPECT_EQ(os::GetFileTimestamp(folder.Path("f")), future);
  EXPECT_EQ(RealFileSystem().Timestamp(folder.Path("f")), future);

  // An old last-write time does not hide a file made just now, where the birth time is known.
  const struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.Path("f").c_str(), old, 0), 0);
  struct statx info {};
  ASSERT_EQ(statx(AT_FDCWD, folder.Path("f").c_str(), 0, STATX_BTIME, &info), 0);
  const uint32_t aged = os::GetFileTimestamp(folder.Path("f"));
  if ((info.stx_mask & STATX_BTIME) != 0) {
    EXPECT_GE(aged + 5, now);
  } else {
    EXPECT_EQ(aged, 1000u);
  }
}

TEST(AbsolutePath, NormalisesLexically) {
  TempFolder folder;
  WorkingFolder inside(folder.Folder());
  const std::string cwd = os::CurrentFolder();
  ASSERT_FALSE(cwd.empty());
  EXPECT_NE(cwd.back(), '/');
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"/a/b/c", "/a/b/c"},
      {"/a/./b/../c", "/a/c"},
      {"/a//b///c", "/a/b/c"},
      {"/a/b/", "/a/b/"},
      {"/a/b/..", "/a"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"/", "/"},
      {"x.tga", cwd + "/x.tga"},
      {"./sub/../x.tga", cwd + "/x.tga"},
      {"sub/", cwd + "/sub/"},
      {".", cwd},
      {"..", std::filesystem::path(cwd).parent_path().string()},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(os::AbsolutePath(c.path), c.expected);
  }
}

TEST(CopyFile, OverwritesAndKeepsTheWriteTime) {
  TempFolder folder;
  folder.Write("source", std::string(300000, 's'));
  folder.Write("destination", "old content that is longer than nothing");
  const struct timespec times[2] = {{1234567, 0}, {1234567, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.Path("source").c_str(), times, 0), 0);
  ASSERT_TRUE(os::CopyFile(folder.Path("source"), folder.Path("destination")));
  EXPECT_EQ(Content(folder.Path("destination")), std::string(300000, 's'));
  struct stat info {};
  ASSERT_EQ(stat(folder.Path("destination").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1234567);

  folder.Write("empty", "");
  ASSERT_TRUE(RealFileSystem().Copy(folder.Path("empty"), folder.Path("destination")));
  EXPECT_EQ(Content(folder.Path("destination")), "");
}

TEST(CopyFile, FailsWithoutHarm) {
  TempFolder folder;
  folder.Write("source", "keep me");
  folder.MakeFolder("dir");
  EXPECT_FALSE(os::CopyFile(folder.Path("missing"), folder.Path("out")));
  EXPECT_EQ(os::GetFileKind(folder.Path("out")), os::FileKind::Missing);
  EXPECT_FALSE(os::CopyFile(folder.Path("source"), folder.Path("nofolder/out")));
  EXPECT_FALSE(os::CopyFile(folder.Path("source"), folder.Path("dir")));
  EXPECT_FALSE(os::CopyFile(folder.Path("dir"), folder.Path("out")));
  // Onto itself, under another spelling: the source must survive.
  EXPECT_FALSE(os::CopyFile(folder.Path("source"), folder.Folder() + "./source"));
  EXPECT_EQ(Content(folder.Path("source")), "keep me");
}

TEST(FileOperations, MakeFolderReadAndDelete) {
  TempFolder folder;
  EXPECT_TRUE(os::MakeFolder(folder.Path("new")));
  EXPECT_FALSE(os::MakeFolder(folder.Path("new")));
  EXPECT_FALSE(RealFileSystem().MakeFolder(folder.Path("a/b")));
  EXPECT_EQ(RealFileSystem().Kind(folder.Path("new")), os::FileKind::Folder);

  std::string content = "stale";
  EXPECT_FALSE(os::ReadWholeFile(folder.Path("missing"), content));
  EXPECT_FALSE(os::ReadWholeFile(folder.Path("new"), content));
  const std::string binary("a\0b\r\nc", 6);
  folder.Write("f", binary);
  EXPECT_EQ(Content(folder.Path("f")), binary);

  EXPECT_TRUE(os::DeleteFile(folder.Path("f")));
  EXPECT_FALSE(os::DeleteFile(folder.Path("f")));
  EXPECT_EQ(os::GetFileKind(folder.Path("f")), os::FileKind::Missing);
}

TEST(Process, ExecutableAndLibraries) {
  const std::string executable = os::ExecutablePath();
  ASSERT_FALSE(executable.empty());
  EXPECT_EQ(executable.front(), '/');
  EXPECT_EQ(std::filesystem::path(executable).filename(), "system_tests");
  EXPECT_EQ(os::NativeSeparator(), '/');

  std::string error;
  EXPECT_EQ(os::LoadDynamicLibrary("/nonexistent/ZurozidoVavidareX.dll", error), nullptr);
  EXPECT_NE(error.find("ZurozidoVavidareX.dll"), std::string::npos) << error;
  EXPECT_EQ(os::FindLibrarySymbol(nullptr, "RegisterConvertors"), nullptr);

  const uint32_t before = os::TickCount();
  usleep(20000);
  const uint32_t elapsed = os::TickCount() - before;
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 5000u);
}
