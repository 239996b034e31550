// Files, folders, searches and paths of the OS layer, on the real disk.
#ifdef _WIN32
#include "system/win32/WinApi.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/Disk.h"
#include "base/PathText.h"
#include "system/Clock.h"
#include "system/Console.h"
#include "system/Cores.h"
#include "system/DynamicLibrary.h"
#include "system/Executable.h"
#include "system/FileLock.h"
#include "system/FolderHandles.h"
#include "system/NativeFiles.h"
#include "TempFolder.h"

namespace {

std::string Sep() { return std::string(1, kNativeSeparator); }

std::vector<std::string> Names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) {
    names.push_back(entry.name + (entry.isFolder ? Sep() : ""));
  }
  return names;
}

std::string Content(const std::string& path) {
  std::string content;
  EXPECT_TRUE(sys::native::ReadWholeFile(path, content)) << path;
  return content;
}

uint32_t Now() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// Last-write time in seconds since 1970, set and read through the standard library.
void SetWriteTime(const std::string& path, int64_t seconds) {
  const auto time = std::chrono::sys_seconds(std::chrono::seconds(seconds));
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(time));
}

int64_t WriteTime(const std::string& path) {
  const auto time = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path));
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// The creation (birth) time where the file system keeps one.
std::optional<uint32_t> CreationTime(const std::string& path) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data {};
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) {
    return std::nullopt;
  }
  const uint64_t ticks = (static_cast<uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) |
                         data.ftCreationTime.dwLowDateTime;
  return static_cast<uint32_t>(ticks / 10000000ull - 11644473600ull);
#else
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0 ||
      (info.stx_mask & STATX_BTIME) == 0) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(info.stx_btime.tv_sec);
#endif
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
#ifndef _WIN32
    std::filesystem::create_directory_symlink(tree.Path("dir"), tree.Path("linkdir"));
    std::filesystem::create_symlink(tree.Path("c.tif"), tree.Path("link.tif"));
    std::filesystem::create_symlink(tree.Path("missing"), tree.Path("dangling"));
#endif
  }
  TempFolder tree;
};

TEST_F(FindFilesTest, ListsMatchesSortedWithFoldersFlagged) {
  const std::string s = Sep();
#ifdef _WIN32
  const std::vector<std::string> everything = {"A.TGA",   "b.tga",  "c.tif",  "dir" + s,
                                               "noext",   "Sub.tga" + s, "x.tgax", "_under.tga"};
#else
  // Links are listed as what they point at; a dangling one as a file.
  const std::vector<std::string> everything = {
      "A.TGA",    "b.tga", "c.tif",       "dangling", "dir" + s, "link.tif", "linkdir" + s,
      "noext",    "Sub.tga" + s, "x.tgax", "_under.tga"};
#endif
  EXPECT_EQ(Names(sys::native::FindFiles(tree.Folder(), "*.*")), everything);
  // x.tgax stays out, also where the system would match it through a short 8.3 name.
  EXPECT_EQ(Names(sys::native::FindFiles(tree.Folder(), "*.tga")),
            (std::vector<std::string>{"A.TGA", "b.tga", "Sub.tga" + s, "_under.tga"}));
  EXPECT_EQ(Names(sys::native::FindFiles(tree.Folder(), "?.T*")),
            (std::vector<std::string>{"A.TGA", "b.tga", "c.tif", "x.tgax"}));
#ifndef _WIN32
  // Without the trailing separator the folder flags still come out right.
  EXPECT_EQ(Names(sys::native::FindFiles(tree.Path("."), "*.tga")),
            (std::vector<std::string>{"A.TGA", "b.tga", "Sub.tga/", "_under.tga"}));
#endif
  // A folder named with forward slashes is searched all the same.
  std::string forward = tree.Folder();
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  EXPECT_EQ(Names(sys::native::FindFiles(forward, "b*")), std::vector<std::string>{"b.tga"});
  EXPECT_TRUE(sys::native::FindFiles(tree.Folder(), "*.xyz").empty());
  EXPECT_TRUE(sys::native::FindFiles(tree.Folder() + "nothere" + s, "*.*").empty());
}

TEST_F(FindFilesTest, EmptyFolderMeansTheWorkingFolder) {
  tree.Write("dir/x.tga", "x");
  WorkingFolder inside(tree.Path("dir"));
  EXPECT_EQ(Names(sys::native::FindFiles("", "*")), std::vector<std::string>{"x.tga"});
}

TEST_F(FindFilesTest, FolderIdentityTellsFoldersApart) {
  uint64_t device = 0, inode = 0, again = 0, againInode = 0, other = 0, otherInode = 0;
  ASSERT_TRUE(sys::native::GetFolderIdentity(tree.Folder() + "dir" + Sep(), device, inode));
  ASSERT_TRUE(sys::native::GetFolderIdentity(tree.Folder() + "Sub.tga", other, otherInode));
  EXPECT_NE(inode, otherInode);
#ifdef _WIN32
  // Another spelling of the same folder.
  ASSERT_TRUE(sys::native::GetFolderIdentity(tree.Folder() + "DIR", again, againInode));
#else
  // A link is followed to its folder.
  ASSERT_TRUE(sys::native::GetFolderIdentity(tree.Folder() + "linkdir", again, againInode));
#endif
  EXPECT_EQ(device, again);
  EXPECT_EQ(inode, againInode);
  EXPECT_FALSE(sys::native::GetFolderIdentity(tree.Folder() + "nothere", device, inode));
  EXPECT_FALSE(sys::native::GetFolderIdentity(tree.Path("b.tga"), device, inode));
  WorkingFolder inside(tree.Path("dir"));
  ASSERT_TRUE(sys::native::GetFolderIdentity("", again, againInode));
  EXPECT_EQ(againInode, inode);
}

TEST(FileKind, TellsFilesFoldersAndNothing) {
  TempFolder folder;
  folder.Write("f", "x");
  EXPECT_EQ(sys::native::GetFileStat(folder.Path("f")).kind, FileKind::File);
  EXPECT_EQ(sys::native::GetFileStat(folder.Folder()).kind, FileKind::Folder);
  EXPECT_EQ(sys::native::GetFileStat(folder.Path("missing")).kind, FileKind::Missing);
  EXPECT_EQ(sys::native::GetFileStat("").kind, FileKind::Missing);
}

TEST(FileTimestamp, IsTheLaterOfCreationAndLastWrite) {
  TempFolder folder;
  EXPECT_EQ(sys::native::GetFileStat(folder.Path("missing")).timestamp, 0u);
  folder.Write("f", "x");
  const uint32_t now = Now();
  const uint32_t fresh = sys::native::GetFileStat(folder.Path("f")).timestamp;
  EXPECT_GE(fresh + 5, now);
  EXPECT_LE(fresh, now + 5);

  // A creation time cannot be set back, but a last-write time after it wins.
  const uint32_t future = now + 100000;
  SetWriteTime(folder.Path("f"), future);
  EXPECT_EQ(sys::native::GetFileStat(folder.Path("f")).timestamp, future);
  EXPECT_EQ(RealDisk().Stat(folder.Path("f")).timestamp, future);

  // An old last-write time does not hide a file made just now, where the creation time is known.
  SetWriteTime(folder.Path("f"), 1000);
  const std::optional<uint32_t> created = CreationTime(folder.Path("f"));
  const uint32_t aged = sys::native::GetFileStat(folder.Path("f")).timestamp;
  if (created.has_value()) {
    EXPECT_EQ(aged, *created > 1000 ? *created : 1000u);
  } else {
    EXPECT_EQ(aged, 1000u);
  }

  // A wildcard names no file, though a search for it would find one.
  EXPECT_EQ(sys::native::GetFileStat(folder.Path("?")).timestamp, 0u);
  EXPECT_EQ(sys::native::GetFileStat(folder.Path("*")).timestamp, 0u);
}

// Stat is the one look at a path: kind, size, and times that agree with each other.
TEST(FileStat, TellsTheKindTheSizeAndTimesThatAgree) {
  TempFolder folder;
  folder.Write("f", "12345");
  folder.Write("empty", "");
  SetWriteTime(folder.Path("f"), Now() + 100000);
  struct Case {
    std::string path;
    FileKind kind;
    uint64_t size;
  };
  const Case cases[] = {{folder.Path("f"), FileKind::File, 5},
                        {folder.Path("empty"), FileKind::File, 0},
                        {folder.Folder(), FileKind::Folder, 0},
                        {folder.Path("missing"), FileKind::Missing, 0},
                        {folder.Path("*"), FileKind::Missing, 0},
                        {"", FileKind::Missing, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FileStat stat = RealDisk().Stat(c.path);
    EXPECT_EQ(stat.kind, c.kind);
    EXPECT_EQ(stat.size, c.size);
    if (c.kind == FileKind::Missing) {
      EXPECT_EQ(stat.timestamp, 0u);
      EXPECT_EQ(stat.writeTimeNs, 0);
    } else {
      // The timestamp is the later of birth and last write: never before the write's second.
      EXPECT_GE(stat.timestamp, static_cast<uint32_t>(stat.writeTimeNs / 1000000000));
    }
  }
}

// A folder looked into is kept open for the next files of it: a folder made, removed or made
// again between two looks must still give what is there now.
TEST(FileStat, SeesFoldersMadeRemovedAndMadeAgainBetweenLooks) {
  const sys::FolderHandleScope handles;
  TempFolder folder;
  const std::string file = folder.Path("sub/a");
  const auto look = [&] { return RealDisk().Stat(file); };
  const auto lookElsewhere = [&] {
    for (const char* other : {"x", "y", "z"}) {
      folder.MakeFolder(other);
      folder.Write(std::string(other) + "/b", "22");
      EXPECT_EQ(RealDisk().Stat(folder.Path(std::string(other) + "/b")).size, 2u);
    }
  };
  EXPECT_EQ(look().kind, FileKind::Missing);  // no folder yet
  folder.MakeFolder("sub");
  folder.Write("sub/a", "1");
  EXPECT_EQ(look().size, 1u);
  lookElsewhere();
  EXPECT_EQ(look().size, 1u);  // the folder is open now
  std::filesystem::remove_all(folder.Path("sub"));
  EXPECT_EQ(look().kind, FileKind::Missing);
  EXPECT_EQ(sys::native::GetFileStat(file).timestamp, 0u);
  folder.MakeFolder("sub");
  folder.Write("sub/a", "123");
  EXPECT_EQ(look().size, 3u);
  EXPECT_NE(sys::native::GetFileStat(file).timestamp, 0u);
  lookElsewhere();
  EXPECT_EQ(look().size, 3u);
}

TEST(AbsolutePath, MakesFullNormalisedPaths) {
  TempFolder folder;
  WorkingFolder inside(folder.Folder());
  const std::string cwd = sys::native::CurrentFolder();
  ASSERT_FALSE(cwd.empty());
  EXPECT_NE(cwd.back(), kNativeSeparator);
  const std::string s = Sep();
#ifdef _WIN32
  const std::string root = "C:";
#else
  const std::string root;
#endif
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {root + "/a/b/c", root + s + "a" + s + "b" + s + "c"},
      {root + "/a/./b/../c", root + s + "a" + s + "c"},
      {root + "/a//b///c", root + s + "a" + s + "b" + s + "c"},
      {root + "/a/b/", root + s + "a" + s + "b" + s},
      {root + "/a/b/..", root + s + "a"},
      {root + "/..", root + s},
      {root + "/../../x", root + s + "x"},
      {root + "/", root + s},
#ifdef _WIN32
      {"C:\\a\\b\\c", "C:\\a\\b\\c"},
      // Rooted without a drive: the drive of the working folder.
      {"\\x.tga", cwd.substr(0, 2) + "\\x.tga"},
#endif
      {"x.tga", cwd + s + "x.tga"},
      {"./sub/../x.tga", cwd + s + "x.tga"},
      {"sub/", cwd + s + "sub" + s},
      {".", cwd},
      {"..", std::filesystem::path(cwd).parent_path().string()},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(sys::native::AbsolutePath(c.path), c.expected);
  }
}

#ifndef _WIN32
// Relative paths against a given current folder: plain ones are joined as they stand, any part
// that is empty, "." or ".." (but not a name that merely holds dots) is cleaned up, and so is a
// current folder that needs it.
TEST(AbsolutePath, JoinsPlainRelativePathsAndCleansTheRest) {
  struct Case {
    const char* path;
    const char* currentFolder;
    const char* expected;
  };
  const Case cases[] = {
      {"a/b.c", "/w/x", "/w/x/a/b.c"},
      {".hidden/..x/x../a.", "/w/x", "/w/x/.hidden/..x/x../a."},
      {"a/./b", "/w/x", "/w/x/a/b"},
      {"a/../b", "/w/x", "/w/x/b"},
      {"./a", "/w/x", "/w/x/a"},
      {"../a", "/w/x", "/w/a"},
      {"a/.", "/w/x", "/w/x/a"},
      {"a/..", "/w/x", "/w/x"},
      {"..", "/w/x", "/w"},
      {"a//b", "/w/x", "/w/x/a/b"},
      {"a/", "/w/x", "/w/x/a/"},
      {"a", "/", "/a"},
      {"a", "/w/./x", "/w/x/a"},
      {"a", "/w/../x", "/x/a"},
      {"a", "/w//x", "/w/x/a"},
      {"a", "", ""},
  };
  for (int round = 0; round < 2; ++round) {  // the current folder's check is kept between calls
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " in " + c.currentFolder);
      EXPECT_EQ(sys::native::AbsolutePath(c.path, c.currentFolder), c.expected);
    }
  }
}
#endif

TEST(CurrentFolder, TheRootKeepsItsSeparator) {
#ifdef _WIN32
  const std::string root = "C:\\";
#else
  const std::string root = "/";
#endif
  WorkingFolder inside(root);
  EXPECT_EQ(sys::native::CurrentFolder(), root);
}

TEST(CopyFile, OverwritesAndKeepsTheWriteTime) {
  TempFolder folder;
  folder.Write("source", std::string(300000, 's'));
  folder.Write("destination", "old content that is longer than nothing");
  SetWriteTime(folder.Path("source"), 1234567);
  ASSERT_TRUE(sys::native::CopyFile(folder.Path("source"), folder.Path("destination")));
  EXPECT_EQ(Content(folder.Path("destination")), std::string(300000, 's'));
  EXPECT_EQ(WriteTime(folder.Path("destination")), 1234567);

  folder.Write("empty", "");
  ASSERT_TRUE(RealDisk().Copy(folder.Path("empty"), folder.Path("destination")));
  EXPECT_EQ(Content(folder.Path("destination")), "");
}

TEST(CopyFile, FailsWithoutHarm) {
  TempFolder folder;
  folder.Write("source", "keep me");
  folder.MakeFolder("dir");
  EXPECT_FALSE(sys::native::CopyFile(folder.Path("missing"), folder.Path("out")));
  EXPECT_EQ(sys::native::GetFileStat(folder.Path("out")).kind, FileKind::Missing);
  EXPECT_FALSE(sys::native::CopyFile(folder.Path("source"), folder.Path("nofolder/out")));
  EXPECT_FALSE(sys::native::CopyFile(folder.Path("source"), folder.Path("dir")));
  EXPECT_FALSE(sys::native::CopyFile(folder.Path("dir"), folder.Path("out")));
  EXPECT_EQ(Content(folder.Path("source")), "keep me");
}

TEST(CopyFile, OntoItselfUnderAnotherSpellingIsAlreadyDone) {
  TempFolder folder;
  folder.Write("source", "keep me");
  EXPECT_TRUE(sys::native::CopyFile(folder.Path("source"), folder.Folder() + "." + Sep() + "source"));
#ifdef _WIN32
  EXPECT_TRUE(sys::native::CopyFile(folder.Path("source"), folder.Path("SOURCE")));
#endif
  EXPECT_EQ(Content(folder.Path("source")), "keep me");
}

TEST(FileOperations, MakeFolderReadAndDelete) {
  TempFolder folder;
  EXPECT_TRUE(sys::native::MakeFolder(folder.Path("new")));
  EXPECT_FALSE(sys::native::MakeFolder(folder.Path("new")));
  EXPECT_FALSE(sys::native::MakeFolder(""));
  EXPECT_FALSE(RealDisk().MakeFolder(folder.Path("a/b")));
  EXPECT_EQ(RealDisk().Stat(folder.Path("new")).kind, FileKind::Folder);

  std::string content = "stale";
  EXPECT_FALSE(sys::native::ReadWholeFile(folder.Path("missing"), content));
  EXPECT_EQ(content, "");
  EXPECT_FALSE(sys::native::ReadWholeFile(folder.Path("new"), content));
  // Read as bytes: no line-end translation, and no end at a ^Z.
  const std::string binary("a\0b\r\nc\x1a" "d", 8);
  folder.Write("f", binary);
  EXPECT_EQ(Content(folder.Path("f")), binary);

  EXPECT_TRUE(sys::native::DeleteFile(folder.Path("f")));
  EXPECT_FALSE(sys::native::DeleteFile(folder.Path("f")));
  EXPECT_EQ(sys::native::GetFileStat(folder.Path("f")).kind, FileKind::Missing);
}

TEST(FileStateTest, SizeAndTimesSeeAChangeAndTheWriteTimeCanBeSetBack) {
  TempFolder folder;
  folder.Write("f", "12345");
  const FileState before = sys::native::GetFileStat(folder.Path("f")).State();
  EXPECT_TRUE(before.exists);
  EXPECT_EQ(before.size, 5u);
  EXPECT_FALSE(sys::native::GetFileStat(folder.Path("missing")).State().exists);

  SetWriteTime(folder.Path("f"), 2000000000);
  const FileState touched = sys::native::GetFileStat(folder.Path("f")).State();
  EXPECT_EQ(touched.size, 5u);
  EXPECT_NE(touched, before);
  EXPECT_EQ(touched.writeTimeNs, 2000000000ll * 1000000000);

  ASSERT_TRUE(sys::native::SetWriteTime(folder.Path("f"), 1));
  EXPECT_EQ(WriteTime(folder.Path("f")), 1);
  EXPECT_FALSE(sys::native::SetWriteTime(folder.Path("missing"), 1));
}

TEST(FindFilesFailureTest, AFolderThatCannotBeReadFailsWithAReasonAndNoMatchIsNoFailure) {
  TempFolder folder;
  folder.Write("a.tga", "");
  std::vector<DirectoryEntry> entries;
  std::string reason;
  EXPECT_TRUE(sys::native::FindFiles(folder.Folder(), "*.tif", entries, reason));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(reason, "");
  EXPECT_TRUE(sys::native::FindFiles(folder.Folder(), "*.tga", entries, reason));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, FileKind::File);
  EXPECT_FALSE(sys::native::FindFiles(folder.Path("missing") + Sep(), "*.*", entries, reason));
  EXPECT_NE(reason, "");
}

TEST(FileLockTest, ASecondLockOfTheSameFileIsBusyUntilTheFirstIsReleased) {
  TempFolder folder;
  folder.Write("rc.ini", "[Common]\n");
  sys::FileLock first;
  sys::FileLock second;
  std::string reason;
  bool missing = true;
  EXPECT_EQ(first.Acquire(folder.Path("rc.ini"), false, reason, missing),
            sys::FileLock::Result::Locked);
  EXPECT_FALSE(missing);
  EXPECT_EQ(second.Acquire(folder.Path("rc.ini"), false, reason, missing),
            sys::FileLock::Result::Busy);
  // The locked file stays readable to everyone.
  EXPECT_EQ(Content(folder.Path("rc.ini")), "[Common]\n");
  first.Release();
  EXPECT_EQ(second.Acquire(folder.Path("rc.ini"), false, reason, missing),
            sys::FileLock::Result::Locked);
  EXPECT_EQ(first.Acquire(folder.Path("absent.ini"), false, reason, missing),
            sys::FileLock::Result::Failed);
  EXPECT_TRUE(missing);
}

