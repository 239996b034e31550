// The folder watch on the real file system: every way an editor saves counts once, bursts
// settle into one batch, folders made, moved and removed are followed, lost events are said.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "TempFolder.h"
#include "system/FolderWatch.h"

namespace {

namespace fs = std::filesystem;

std::string Root(const TempFolder& folder) {
  std::string root = folder.Folder();
  root.pop_back();
  return root;
}

std::unique_ptr<sys::FolderWatch> WatchOf(const TempFolder& folder, bool recursive = true) {
  std::string reason;
  auto watch = sys::FolderWatch::Open(reason);
  EXPECT_NE(watch, nullptr) << reason;
  if (watch != nullptr) {
    EXPECT_TRUE(watch->Watch(Root(folder), recursive, reason)) << reason;
  }
  return watch;
}

size_t CountOf(const std::vector<std::string>& paths, const std::string& path) {
  return static_cast<size_t>(std::count(paths.begin(), paths.end(), path));
}

// Waits for batches until one names `path` (events of the preparations may come first).
sys::WatchBatch WaitFor(sys::FolderWatch& watch, const std::string& path, bool folder = false) {
  for (int round = 0; round < 5; ++round) {
    sys::WatchBatch batch = watch.Wait(3000, 50);
    const auto& paths = folder ? batch.folders : batch.files;
    if (CountOf(paths, path) > 0 || batch.Empty()) return batch;
  }
  return {};
}

TEST(FolderWatch, EverySavePatternCountsOnce) {
  struct Case {
    const char* name;
    void (*save)(const std::string& path);
  };
  const Case cases[] = {
      {"write in place",
       [](const std::string& path) {
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(0);
         file << "NEW";
       }},
      {"truncate and write",
       [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << "new"; }},
      {"temporary renamed over",
       [](const std::string& path) {
         std::ofstream(path + ".tmp", std::ios::binary) << "new";
         fs::rename(path + ".tmp", path);
       }},
      {"delete and create",
       [](const std::string& path) {
         fs::remove(path);
         std::ofstream(path, std::ios::binary) << "new";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("a.png", "old content");
    folder.Write("other.png", "untouched");
    auto watch = WatchOf(folder);
    ASSERT_NE(watch, nullptr);
    const std::string path = folder.Path("a.png");
    c.save(path);
    const sys::WatchBatch batch = watch->Wait(3000, 50);
    EXPECT_EQ(CountOf(batch.files, path), 1u);
    EXPECT_EQ(CountOf(batch.files, folder.Path("other.png")), 0u);
    EXPECT_FALSE(batch.overflow);
    // Nothing of the save is left over for a second batch.
    EXPECT_TRUE(watch->Wait(200, 50).files.empty());
  }
}

TEST(FolderWatch, ABurstSettlesIntoOneBatchOfDistinctFiles) {
  TempFolder folder;
  auto watch = WatchOf(folder);
  ASSERT_NE(watch, nullptr);
  for (int i = 0; i < 1000; ++i) {
    folder.Write("f" + std::to_string(i % 100) + ".png", std::to_string(i));
  }
  // A quiet period longer than any pause of this loop on a loaded machine.
  const sys::WatchBatch batch = watch->Wait(3000, 300);
  EXPECT_EQ(batch.files.size(), 100u);
  EXPECT_EQ(CountOf(batch.files, folder.Path("f42.png")), 1u);
  EXPECT_TRUE(watch->Wait(200, 50).Empty());
}

TEST(FolderWatch, FoldersMadeMovedAndRemovedAreFollowed) {
  TempFolder folder;
  TempFolder outside;
  folder.MakeFolder("old");
  auto watch = WatchOf(folder);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->FolderCount(), 2u);

  // Made while watching, two levels at once: the deeper one is watched too.
  folder.MakeFolder("new/deeper");
  EXPECT_EQ(CountOf(WaitFor(*watch, folder.Path("new"), true).folders, folder.Path("new")), 1u);
  EXPECT_EQ(watch->FolderCount(), 4u);
  folder.Write("new/deeper/x.png", "x");
  EXPECT_EQ(CountOf(WaitFor(*watch, folder.Path("new/deeper/x.png")).files,
                    folder.Path("new/deeper/x.png")), 1u);

  // Moved in with a file: the folder is told (its file has no event of its own), then watched.
  outside.MakeFolder("moved");
  outside.Write("moved/m.png", "m");
  fs::rename(outside.Path("moved"), folder.Path("moved"));
  EXPECT_EQ(CountOf(WaitFor(*watch, folder.Path("moved"), true).folders, folder.Path("moved")), 1u);
  folder.Write("moved/m.png", "again");
  EXPECT_EQ(CountOf(WaitFor(*watch, folder.Path("moved/m.png")).files, folder.Path("moved/m.png")),
            1u);

  // Moved out and removed: told, no longer watched, and a write out there names nothing here.
  fs::rename(folder.Path("moved"), outside.Path("gone"));
  fs::remove_all(folder.Path("new"));
  sys::WatchBatch batch = watch->Wait(3000, 100);
  for (int round = 0; round < 3 && batch.folders.size() < 2; ++round) {
    sys::WatchBatch more = watch->Wait(1000, 100);
    batch.folders.insert(batch.folders.end(), more.folders.begin(), more.folders.end());
  }
  EXPECT_EQ(CountOf(batch.folders, folder.Path("moved")), 1u);
  EXPECT_EQ(CountOf(batch.folders, folder.Path("new")), 1u);
  EXPECT_EQ(watch->FolderCount(), 2u);
  std::ofstream(outside.Path("gone/m.png"), std::ios::binary) << "elsewhere";
  for (const std::string& file : watch->Wait(300, 50).files) {
    EXPECT_EQ(file.find(folder.Path("moved")), std::string::npos) << file;
  }
}

TEST(FolderWatch, AFolderWatchedAloneLeavesItsSubFoldersOut) {
  TempFolder folder;
  folder.MakeFolder("sub");
  auto watch = WatchOf(folder, false);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->FolderCount(), 1u);
  folder.Write("sub/x.png", "x");
  folder.Write("top.png", "t");
  const sys::WatchBatch batch = watch->Wait(3000, 50);
  EXPECT_EQ(CountOf(batch.files, folder.Path("top.png")), 1u);
  EXPECT_EQ(CountOf(batch.files, folder.Path("sub/x.png")), 0u);
}

TEST(FolderWatch, ABatchOverItsLimitIsAnOverflowAndTheNextStartsClean) {
  TempFolder folder;
  auto watch = WatchOf(folder);
  ASSERT_NE(watch, nullptr);
  watch->LimitBatch(10);
  for (int i = 0; i < 50; ++i) folder.Write("f" + std::to_string(i), "x");
  const sys::WatchBatch lost = watch->Wait(3000, 50);
  EXPECT_TRUE(lost.overflow);
  EXPECT_TRUE(lost.files.empty());  // a partial list would pass for the whole
  folder.Write("after", "x");
  const sys::WatchBatch next = WaitFor(*watch, folder.Path("after"));
  EXPECT_FALSE(next.overflow);
  EXPECT_EQ(CountOf(next.files, folder.Path("after")), 1u);
}

#ifndef _WIN32
TEST(FolderWatch, TheKernelQueueOverflowingIsAnOverflow) {
  TempFolder folder;
  folder.Write("a", "a");
  folder.Write("b", "b");
  auto watch = WatchOf(folder);
  ASSERT_NE(watch, nullptr);
  // Alternating files: the kernel merges only an event equal to the one queued last. More
  // than its queue holds (fs.inotify.max_queued_events, 16384 by default).
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 16384;
  limitFile >> limit;
  const auto now = fs::file_time_type::clock::now();
  for (long i = 0; i <= limit; ++i) {
    fs::last_write_time(folder.Path(i % 2 == 0 ? "a" : "b"), now + std::chrono::seconds(i % 7));
  }
  EXPECT_TRUE(watch->Wait(3000, 50).overflow);
}

// The wait sleeps in the kernel: a loop that looked every few milliseconds would switch
// contexts dozens of times in these 300 ms.
TEST(FolderWatch, AnIdleWaitSleepsUntilItsTime) {
  TempFolder folder;
  auto watch = WatchOf(folder);
  ASSERT_NE(watch, nullptr);
  rusage before {};
  getrusage(RUSAGE_THREAD, &before);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(watch->Wait(300, 50).Empty());
  const auto waited = std::chrono::steady_clock::now() - start;
  rusage after {};
  getrusage(RUSAGE_THREAD, &after);
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  EXPECT_LE(after.ru_nvcsw - before.ru_nvcsw, 3);
}

#endif

TEST(FolderWatch, AFileStillOpenForWritingWaitsForItsEnd) {
  TempFolder folder;
  auto watch = WatchOf(folder);
  ASSERT_NE(watch, nullptr);
  std::atomic<bool> closed{false};
  std::thread writer([&] {
    std::ofstream file(folder.Path("slow.png"), std::ios::binary);
    file << "first half" << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    file << "second half" << std::flush;
    closed = true;
    file.close();
  });
  const sys::WatchBatch batch = watch->Wait(3000, 50, 2000);
  const bool closedWhenSeen = closed;
  writer.join();
  EXPECT_EQ(CountOf(batch.files, folder.Path("slow.png")), 1u);
  EXPECT_TRUE(closedWhenSeen);
}
TEST(FolderWatch, WakeEndsAWaitWithoutLimitFromAnotherThread) {
  TempFolder folder;
  auto watch = WatchOf(folder);
  ASSERT_NE(watch, nullptr);
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    watch->Wake();
  });
  const sys::WatchBatch batch = watch->Wait(-1, 50);
  waker.join();
  EXPECT_TRUE(batch.woken);
  EXPECT_TRUE(batch.Empty());
}

TEST(FolderWatch, AMissingFolderIsRefusedWithItsReason) {
  TempFolder folder;
  std::string reason;
  auto watch = sys::FolderWatch::Open(reason);
  ASSERT_NE(watch, nullptr) << reason;
  EXPECT_FALSE(watch->Watch(folder.Path("missing"), true, reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(watch->FolderCount(), 0u);
}

}  // namespace
