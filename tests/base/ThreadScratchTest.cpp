// Per-thread objects held without thread_local destructors: each thread must get its own,
// keep it from use to use, and lose it (destroyed, not leaked) when it releases its objects.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/ThreadScratch.h"

namespace {

std::atomic<int> destroyed{0};

struct Counted {
  std::string text;
  ~Counted() { ++destroyed; }
};

struct Other {
  int number = 0;
};

TEST(ThreadScratch, EachThreadKeepsItsOwnObjectsUntilItReleasesThem) {
  destroyed = 0;
  ThreadScratch<Counted>().text = "main";
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<std::string> seenFirst(kThreads), seenAgain(kThreads), seenAfterRelease(kThreads);
  std::vector<int> otherAgain(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      seenFirst[i] = ThreadScratch<Counted>().text;  // fresh on this thread
      ThreadScratch<Counted>().text = "thread " + std::to_string(i);
      ThreadScratch<Other>().number = i + 1;
      seenAgain[i] = ThreadScratch<Counted>().text;
      otherAgain[i] = ThreadScratch<Other>().number;
      ReleaseThreadScratch();
      seenAfterRelease[i] = ThreadScratch<Counted>().text;
      ReleaseThreadScratch();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seenFirst[i], "");
    EXPECT_EQ(seenAgain[i], "thread " + std::to_string(i));
    EXPECT_EQ(otherAgain[i], i + 1);
    EXPECT_EQ(seenAfterRelease[i], "");
  }
  // Two objects of each thread (one before its first release, one after), none of the caller's.
  EXPECT_EQ(destroyed.load(), 2 * kThreads);
  EXPECT_EQ(ThreadScratch<Counted>().text, "main");
  ReleaseThreadScratch();
  EXPECT_EQ(destroyed.load(), 2 * kThreads + 1);
  EXPECT_EQ(ThreadScratch<Counted>().text, "");
}

}  // namespace
