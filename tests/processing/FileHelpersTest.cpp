#include <gtest/gtest.h>

#include <string>

#include "processing/FileHelpers.h"
#include "MemoryDisk.h"
#include "NativePath.h"
#include "base/PathText.h"
#include "system/Disk.h"

namespace {

std::string SwapCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

struct RelativeCase {
  const char* name;
  std::string path;
  std::string absolute;
  std::string currentFolder;
  bool ignoreCase;
  std::string expected;
};

TEST(MakeRelativeToFolder, KeepsEverythingOutsideTheCurrentFolderAsGiven) {
  const std::string longInside = "/work/" + std::string(2047 - 6, 'x');
  const std::string tooLong = "/work/" + std::string(2048 - 6, 'x');
  const std::string longFolder = "/" + std::string(2045, 'w');
  const RelativeCase cases[] = {
      {"inside", "/work/data/x.tga", "/work/data/x.tga", "/work", false, "data/x.tga"},
      {"relative path inside", "data/x.tga", "/work/data/x.tga", "/work", false, "data/x.tga"},
      {"outside", "/other/x.tga", "/other/x.tga", "/work", false, "/other/x.tga"},
      {"outside, given relative", "../x.tga", "/x.tga", "/work", false, "../x.tga"},
      {"name that only begins like the folder", "/workshop/x", "/workshop/x", "/work", false,
       "/workshop/x"},
      {"the current folder itself", "/work", "/work", "/work", false, "/work"},
      {"the current folder with its separator", "/work/", "/work/", "/work", false, ""},
      {"other case is another folder", "/WORK/data/x.tga", "/WORK/data/x.tga", "/work", false,
       "/WORK/data/x.tga"},
      {"other case where names ignore case", "c:/WORK/data/x.tga", "c:/WORK/data/x.tga",
       "C:\\work", true, "data/x.tga"},
      {"backslashes meet slashes", "C:\\work\\data\\x.tga", "C:\\work\\data\\x.tga", "C:/work",
       false, "data\\x.tga"},
      {"drive root never matches", "C:\\x.tga", "C:\\x.tga", "C:\\", true, "C:\\x.tga"},
      {"file system root never matches", "/x.tga", "/x.tga", "/", false, "/x.tga"},
      {"no absolute form", "data/x.tga", "", "/work", false, "data/x.tga"},
      {"unknown current folder gives the absolute form", "data/x.tga", "/work/data/x.tga", "",
       false, "/work/data/x.tga"},
      {"longest path that fits", longInside, longInside, "/work", false,
       std::string(2047 - 6, 'x')},
      {"path too long for the buffer", tooLong, tooLong, "/work", false, tooLong},
      {"absolute form too long for the buffer", "data/x.tga", tooLong, "/work", false,
       "data/x.tga"},
      {"longest current folder that fits", longFolder + "/", longFolder + "/", longFolder,
       false, ""},
  };
  for (const RelativeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MakeRelativeToFolder(c.path, c.absolute, c.currentFolder, c.ignoreCase),
              c.expected);
  }
}

TEST(MakeRelativeToCurrentDirectory, WorksAgainstTheRealCurrentFolder) {
  const std::string current = RealDisk().CurrentFolder();
  ASSERT_FALSE(current.empty());
  // What is relative comes back in the absolute form's spelling, with native separators.
  EXPECT_EQ(MakeRelativeToCurrentDirectory(RealDisk(), "data/x.tga"), NativePath("data/x.tga"));
  EXPECT_EQ(MakeRelativeToCurrentDirectory(RealDisk(), "data/"), NativePath("data/"));
  EXPECT_EQ(MakeRelativeToCurrentDirectory(RealDisk(), ""), "");
  const bool root = current == "/" || (current.size() == 3 && current[1] == ':');
  if (!root) {
    const std::string inside = current + kNativeSeparator + "data/x.tga";
    EXPECT_EQ(MakeRelativeToCurrentDirectory(RealDisk(), inside), NativePath("data/x.tga"));
    EXPECT_EQ(MakeRelativeToCurrentDirectory(RealDisk(), current), current);
    EXPECT_EQ(MakeRelativeToCurrentDirectory(RealDisk(), "../x.tga"), "../x.tga");

    // The current folder in other letter case: the same folder only where names ignore case.
    const std::string otherCase = SwapCase(inside);
#ifdef _WIN32
    EXPECT_EQ(MakeRelativeToCurrentDirectory(RealDisk(), otherCase), NativePath("DATA/X.TGA"));
#else
    EXPECT_EQ(MakeRelativeToCurrentDirectory(RealDisk(), otherCase), otherCase);
#endif
  }
  const std::string overlong(4096, 'a');
  EXPECT_EQ(MakeRelativeToCurrentDirectory(RealDisk(), overlong), overlong);
}

TEST(FileExists, SeesFilesAndFolders) {
  MemoryDisk files;
  files.AddFile("src/a.tga");
  EXPECT_TRUE(FileExists(files, "src/a.tga"));
  EXPECT_TRUE(FileExists(files, "src"));
  EXPECT_FALSE(FileExists(files, "src/b.tga"));
  EXPECT_FALSE(FileExists(files, ""));
}

// The memory disk's Stat must answer what Kind and Timestamp answer, as the real one does, or
// tests of the per-file path would pass on a disk that is not the machine's.
TEST(MemoryDiskStat, AgreesWithKindAndTimestampAndKnowsTheSize) {
  MemoryDisk files;
  files.AddFile("src/a.tga", 500);
  files.AddFileWithContent("src/b.tga", "12345");
  files.AddFolder("other");
  files.AddLink("src/link", "other");
  struct Case {
    const char* path;
    FileKind kind;
    uint64_t size;
  };
  const Case cases[] = {{"src/a.tga", FileKind::File, 0},   {"src/b.tga", FileKind::File, 5},
                        {"src", FileKind::Folder, 0},       {"src/link", FileKind::Folder, 0},
                        {"src/none.tga", FileKind::Missing, 0}, {"", FileKind::Missing, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FileStat stat = files.Stat(c.path);
    EXPECT_EQ(stat.kind, c.kind);
    EXPECT_EQ(stat.size, c.size);
    EXPECT_EQ(stat.kind != FileKind::Missing, stat.timestamp != 0);
  }
  EXPECT_EQ(files.Stat("src/a.tga").timestamp, 500u);
  EXPECT_EQ(files.Looks().stat, 7);
}

}  // namespace
