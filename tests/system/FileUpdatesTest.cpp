// The disk calls a build record relies on, on the real disk: facts, appends, replacing
// renames, lock files.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "TempFolder.h"
#include "base/ContentHash.h"
#include "system/Disk.h"
#include "system/FileHash.h"

namespace {

TEST(FileFacts, GiveSizeAndATimeThatMovesWithTheFile) {
  TempFolder folder;
  Disk& disk = RealDisk();
  EXPECT_FALSE(disk.Stat(folder.Path("missing")).Facts().exists);
  EXPECT_FALSE(disk.Stat(folder.Folder()).Facts().exists);  // a folder is no file
  folder.Write("a", "12345");
  const FileFacts first = disk.Stat(folder.Path("a")).Facts();
  ASSERT_TRUE(first.exists);
  EXPECT_EQ(first.size, 5u);
  const auto later = std::filesystem::last_write_time(folder.Path("a")) + std::chrono::seconds(3);
  std::filesystem::last_write_time(folder.Path("a"), later);
  const FileFacts second = disk.Stat(folder.Path("a")).Facts();
  // Later by about the three seconds set (the Windows runtime's file clock rounds them).
  EXPECT_GE(second.modified - first.modified, 2000000000ll);
  EXPECT_LE(second.modified - first.modified, 4000000000ll);
}

TEST(AppendFile, MakesTheFileThenAddsAtItsEnd) {
  TempFolder folder;
  Disk& disk = RealDisk();
  const std::string path = folder.Path("log");
  ASSERT_TRUE(disk.AppendFile(path, "one"));
  ASSERT_TRUE(disk.AppendFile(path, std::string("\0two", 4)));
  std::string content;
  ASSERT_TRUE(disk.ReadFile(path, content));
  EXPECT_EQ(content, std::string("one\0two", 7));
  EXPECT_FALSE(disk.AppendFile(folder.Path("no/such/folder/log"), "x"));
  uint64_t hash = 0;
  uint64_t again = 1;
  ASSERT_TRUE(HashFile(disk, path, hash));
  ASSERT_TRUE(HashFile(disk, path, again));
  EXPECT_EQ(hash, again);
  disk.AppendFile(path, "!");
  ASSERT_TRUE(HashFile(disk, path, again));
  EXPECT_NE(hash, again);
}

TEST(HashFile, AFileReadInPiecesHashesAsItsWholeContent) {
  TempFolder folder;
  Disk& disk = RealDisk();
  std::string content(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  folder.Write("big", content);
  uint64_t hash = 0;
  ASSERT_TRUE(HashFile(disk, folder.Path("big"), hash));
  EXPECT_EQ(hash, HashBytes(content));
  EXPECT_FALSE(HashFile(disk, folder.Path("missing"), hash));
}

TEST(Rename, ReplacesTheTarget) {
  TempFolder folder;
  Disk& disk = RealDisk();
  folder.Write("new", "fresh");
  folder.Write("old", "stale");
  ASSERT_TRUE(disk.Rename(folder.Path("new"), folder.Path("old")));
  std::string content;
  ASSERT_TRUE(disk.ReadFile(folder.Path("old"), content));
  EXPECT_EQ(content, "fresh");
  EXPECT_EQ(disk.Stat(folder.Path("new")).kind, FileKind::Missing);
  EXPECT_FALSE(disk.Rename(folder.Path("new"), folder.Path("old")));
}

TEST(TryLock, AHeldLockIsRefusedUntilReleased) {
  TempFolder folder;
  Disk& disk = RealDisk();
  const std::string path = folder.Path("rc_record.lock");
  LockRefusal refusal = LockRefusal::Failed;
  std::unique_ptr<DiskLock> held = disk.TryLock(path, refusal);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(refusal, LockRefusal::None);
  // A second open of the lock file is another holder, as another process would be.
  EXPECT_EQ(disk.TryLock(path, refusal), nullptr);
  EXPECT_EQ(refusal, LockRefusal::Held);
  held.reset();
  EXPECT_NE(disk.TryLock(path), nullptr);
}

TEST(TryLock, ALockFileThatCannotBeMadeIsAFailureWithTheSystemsReason) {
  TempFolder folder;
  Disk& disk = RealDisk();
  ASSERT_TRUE(disk.MakeFolder(folder.Path("a folder")));
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {{folder.Path("no/such/folder/lock"), std::strerror(ENOENT)},
               // Root is not bound by permissions; a folder in the lock file's place is
               // refused to everyone.
#ifdef _WIN32
               {folder.Path("a folder"), std::strerror(EACCES)},
#else
               {folder.Path("a folder"), std::strerror(EISDIR)},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LockRefusal refusal = LockRefusal::None;
    EXPECT_EQ(disk.TryLock(c.path, refusal), nullptr);
    EXPECT_EQ(refusal, LockRefusal::Failed);
    EXPECT_EQ(disk.LastFailure(), c.reason);
  }
}

}  // namespace
