// Files, folders, searches and paths of the Win32 back-end, on the real disk.
#include "win32/WinApi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "System.h"
#include "Win32TestSupport.h"

namespace {

using win32test::TempFolder;

std::vector<std::string> Names(const std::vector<os::DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const os::DirectoryEntry& entry : entries) {
    names.push_back(entry.name + (entry.isFolder ? "\\" : ""));
  }
  return names;
}

std::string Content(const std::string& path) {
  std::string content;
  EXPECT_TRUE(os::ReadWholeFile(path, content)) << path;
  return content;
}

uint32_t Now() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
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
    tree.Write("x.tgax", "longer extension");
    tree.Write("_under.tga", "u");
    tree.MakeFolder("Sub.tga");
    tree.MakeFolder("dir");
  }
  TempFolder tree;
};

TEST_F(FindFilesTest, ListsMatchesSortedWithFoldersFlagged) {
  EXPECT_EQ(Names(os::FindFiles(tree.Folder(), "*.*")),
            (std::vector<std::string>{"A.TGA", "b.tga", "c.tif", "dir\\", "noext", "Sub.tga\\",
                                      "x.tgax", "_under.tga"}));
  // No match through a short 8.3 name: x.tgax stays out.
  EXPECT_EQ(Names(os::FindFiles(tree.Folder(), "*.tga")),
            (std::vector<std::string>{"A.TGA", "b.tga", "Sub.tga\\", "_under.tga"}));
  EXPECT_EQ(Names(os::FindFiles(tree.Folder(), "?.T*")),
            (std::vector<std::string>{"A.TGA", "b.tga", "c.tif", "x.tgax"}));
  // A folder named with forward slashes is searched all the same.
  std::string forward = tree.Folder();
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  EXPECT_EQ(Names(os::FindFiles(forward, "b*")), std::vector<std::string>{"b.tga"});
  EXPECT_TRUE(os::FindFiles(tree.Folder(), "*.xyz").empty());
  EXPECT_TRUE(os::FindFiles(tree.Folder() + "nothere\\", "*.*").empty());
}

TEST_F(FindFilesTest, EmptyFolderMeansTheWorkingFolder) {
  tree.Write("dir\\x.tga", "x");
  WorkingFolder inside(tree.Path("dir"));
  EXPECT_EQ(Names(os::FindFiles("", "*")), std::vector<std::string>{"x.tga"});
}

TEST_F(FindFilesTest, FolderIdentityTellsFoldersApart) {
  uint64_t device = 0, inode = 0, again = 0, againInode = 0, other = 0, otherInode = 0;
  ASSERT_TRUE(os::GetFolderIdentity(tree.Folder() + "dir\\", device, inode));
  ASSERT_TRUE(os::GetFolderIdentity(tree.Folder() + "DIR", again, againInode));
  ASSERT_TRUE(os::GetFolderIdentity(tree.Folder() + "Sub.tga", other, otherInode));
  EXPECT_EQ(device, again);
  EXPECT_EQ(inode, againInode);
  EXPECT_NE(inode, otherInode);
  EXPECT_FALSE(os::GetFolderIdentity(tree.Folder() + "nothere", device, inode));
  EXPECT_FALSE(os::GetFolderIdentity(tree.Path("b.tga"), device, inode));
  WorkingFolder inside(tree.Path("dir"));
  ASSERT_TRUE(os::GetFolderIdentity("", again, againInode));
  EXPECT_EQ(againInode, inode);
}

TEST(FileKind, TellsFilesFoldersAndNothing) {
  TempFolder folder;
  folder.Write("f", "x");
  EXPECT_EQ(os::GetFileKind(folder.Path("f")), os::FileKind::File);
  EXPECT_EQ(os::GetFileKind(folder.Folder()), os::FileKind::Folder);
  EXPECT_EQ(os::GetFileKind(folder.Path("missing")), os::FileKind::Missing);
  EXPECT_EQ(os::GetFileKind(""), os::FileKind::Missing);
}

TEST(FileTimestamp, IsTheLaterOfCreationAndLastWrite) {
  TempFolder folder;
  EXPECT_EQ(os::GetFileTimestamp(folder.Path("missing")), 0u);
  folder.Write("f", "x");
  const uint32_t now = Now();
  const uint32_t fresh = os::GetFileTimestamp(folder.Path("f"));
  EXPECT_GE(fresh + 5, now);
  EXPECT_LE(fresh, now + 5);

  // A last-write time after the creation wins.
  const uint32_t future = now + 100000;
  win32test::SetWriteTime(folder.Path("f"), future);
  EXPECT_EQ(os::GetFileTimestamp(folder.Path("f")), future);
  EXPECT_EQ(RealFileSystem().Timestamp(folder.Path("f")), future);

  // An old last-write time does not hide a file created just now (a file system that keeps no
  // creation time of its own reports the last write as the creation).
  win32test::SetWriteTime(folder.Path("f"), 1000);
  WIN32_FILE_ATTRIBUTE_DATA data {};
  ASSERT_TRUE(GetFileAttributesExA(folder.Path("f").c_str(), GetFileExInfoStandard, &data));
  const uint64_t createdTicks =
      (static_cast<uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) |
      data.ftCreationTime.dwLowDateTime;
  const uint32_t created = static_cast<uint32_t>(createdTicks / 10000000ull - 11644473600ull);
  EXPECT_EQ(os::GetFileTimestamp(folder.Path("f")), created > 1000 ? created : 1000u);

  // A wildcard names no file, though a search for it would find one.
  EXPECT_EQ(os::GetFileTimestamp(folder.Path("?")), 0u);
  EXPECT_EQ(os::GetFileTimestamp(folder.Path("*")), 0u);
}

TEST(AbsolutePath, MakesFullNormalisedPaths) {
  TempFolder folder;
  WorkingFolder inside(folder.Folder());
  const std::string cwd = os::CurrentFolder();
  ASSERT_FALSE(cwd.empty());
  EXPECT_NE(cwd.back(), '\\');
  const std::string drive = cwd.substr(0, 2);
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"C:\\a\\b\\c", "C:\\a\\b\\c"},
      {"C:/a/./b/../c", "C:\\a\\c"},
      {"C:\\a\\b\\", "C:\\a\\b\\"},
      {"\\x.tga", drive + "\\x.tga"},
      {"x.tga", cwd + "\\x.tga"},
      {"./sub/../x.tga", cwd + "\\x.tga"},
      {"sub/", cwd + "\\sub\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(os::AbsolutePath(c.path), c.expected);
  }
}

TEST(CurrentFolder, ADriveRootKeepsItsSeparator) {
  WorkingFolder root("C:\\");
  EXPECT_EQ(os::CurrentFolder(), "C:\\");
}

TEST(CopyFile, OverwritesAndKeepsTheWriteTime) {
  TempFolder folder;
  folder.Write("source", std::string(300000, 's'));
  folder.Write("destination", "old content that is longer than nothing");
  win32test::SetWriteTime(folder.Path("source"), 1234567);
  ASSERT_TRUE(os::CopyFile(folder.Path("source"), folder.Path("destination")));
  EXPECT_EQ(Content(folder.Path("destination")), std::string(300000, 's'));
  WIN32_FILE_ATTRIBUTE_DATA data {};
  ASSERT_TRUE(GetFileAttributesExA(folder.Path("destination").c_str(), GetFileExInfoStandard,
                                   &data));
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(ticks / 10000000ull - 11644473600ull, 1234567u);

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
  EXPECT_FALSE(os::CopyFile(folder.Path("source"), folder.Path("nofolder\\out")));
  EXPECT_FALSE(os::CopyFile(folder.Path("source"), folder.Path("dir")));
  EXPECT_FALSE(os::CopyFile(folder.Path("dir"), folder.Path("out")));
  // Onto itself, under other spellings: the source must survive.
  EXPECT_FALSE(os::CopyFile(folder.Path("source"), folder.Folder() + ".\\source"));
  EXPECT_FALSE(os::CopyFile(folder.Path("source"), folder.Path("SOURCE")));
  EXPECT_EQ(Content(folder.Path("source")), "keep me");
}

TEST(FileOperations, MakeFolderReadAndDelete) {
  TempFolder folder;
  EXPECT_TRUE(os::MakeFolder(folder.Path("new")));
  EXPECT_FALSE(os::MakeFolder(folder.Path("new")));
  EXPECT_FALSE(os::MakeFolder(""));
  EXPECT_FALSE(RealFileSystem().MakeFolder(folder.Path("a\\b")));
  EXPECT_EQ(RealFileSystem().Kind(folder.Path("new")), os::FileKind::Folder);

  std::string content = "stale";
  EXPECT_FALSE(os::ReadWholeFile(folder.Path("missing"), content));
  EXPECT_EQ(content, "");
  EXPECT_FALSE(os::ReadWholeFile(folder.Path("new"), content));
  const std::string binary("a\0b\r\nc\x1a" "d", 8);
  folder.Write("f", binary);
  EXPECT_EQ(Content(folder.Path("f")), binary);

  EXPECT_TRUE(os::DeleteFile(folder.Path("f")));
  EXPECT_FALSE(os::DeleteFile(folder.Path("f")));
  EXPECT_EQ(os::GetFileKind(folder.Path("f")), os::FileKind::Missing);
}
