// The budget conversions reserve their peak from: refusal of what can never fit, waiting for
// what does not fit yet, arrival order, no deadlock under many threads; and the key `memory`.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "ConverterRig.h"
#include "conversion/MemoryBudget.h"
#include "TestImages.h"

namespace {

// Waits (bounded) until `condition` holds; the bound only keeps a broken build from hanging.
// It is a time, not a count of sleeps: under Wine a short sleep returns at once, and a loaded
// machine may take a second to start a thread.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return condition();
}

TEST(MemoryBudgetTest, ARequestLargerThanTheBudgetFailsAtOnce) {
  MemoryBudget budget(100);
  MemoryReservation held = budget.Reserve(100);
  ASSERT_TRUE(held);
  // Even with the budget taken, an impossible request does not wait.
  MemoryReservation impossible = budget.Reserve(101);
  EXPECT_FALSE(impossible);
  EXPECT_EQ(budget.InUse(), 100u);
  held.Release();
  EXPECT_EQ(budget.InUse(), 0u);
}

TEST(MemoryBudgetTest, AWaitingRequestProceedsWhenMemoryIsReleased) {
  MemoryBudget budget(100);
  MemoryReservation first = budget.Reserve(60);
  std::atomic<bool> reserved{false};
  std::thread waiter([&] {
    MemoryReservation second = budget.Reserve(60);
    reserved = static_cast<bool>(second);
  });
  ASSERT_TRUE(Eventually([&] { return budget.Waiting() == 1; }));
  EXPECT_FALSE(reserved);
  EXPECT_EQ(budget.InUse(), 60u);
  first.Release();
  waiter.join();
  EXPECT_TRUE(reserved);
  EXPECT_EQ(budget.InUse(), 0u);
}

TEST(MemoryBudgetTest, ALargeRequestIsNotOvertakenBySmallOnes) {
  MemoryBudget budget(100);
  MemoryReservation held = budget.Reserve(50);
  std::mutex orderMutex;
  std::vector<int> order;
  auto request = [&](int id, uint64_t bytes) {
    MemoryReservation reservation = budget.Reserve(bytes);
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back(id);
  };
  std::thread large(request, 1, 80);
  ASSERT_TRUE(Eventually([&] { return budget.Waiting() == 1; }));
  // Fits beside the held 50 now, but arrived later; beside the large one it does not fit, so it
  // is served only once the large one is done with its memory.
  std::thread small(request, 2, 30);
  ASSERT_TRUE(Eventually([&] { return budget.Waiting() == 2; }));
  {
    std::lock_guard<std::mutex> lock(orderMutex);
    EXPECT_TRUE(order.empty());
  }
  held.Release();
  large.join();
  small.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MemoryBudgetTest, ManyThreadsNeverExceedTheBudgetAndAllFinish) {
  constexpr uint64_t kTotal = 1000;
  MemoryBudget budget(kTotal);
  std::atomic<uint64_t> peak{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      for (int i = 0; i < 300; ++i) {
        uint64_t bytes = 1 + random() % kTotal;  // up to the whole budget
        MemoryReservation reservation = budget.Reserve(bytes);
        ASSERT_TRUE(reservation);
        uint64_t inUse = budget.InUse();
        uint64_t seen = peak.load();
        while (inUse > seen && !peak.compare_exchange_weak(seen, inUse)) {
        }
        if (random() % 4 == 0) std::this_thread::yield();
      }
      ++done;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(done, 8);
  EXPECT_LE(peak.load(), kTotal);
  EXPECT_GT(peak.load(), 0u);
  EXPECT_EQ(budget.InUse(), 0u);
  EXPECT_EQ(budget.Waiting(), 0u);
}

class MemoryKeyTest : public ::testing::Test {
 protected:
  void Init(const char* memory) {
    FakeConfig config;
    if (memory != nullptr) config.SetConfigKey(ePriorityCommonSection, "memory", memory);
    rig.convertor->Init(&config, &rig.host.log, "");
  }
  ConverterRig rig;
};

TEST_F(MemoryKeyTest, AFileNeedingMoreThanTheBudgetFailsNamingBoth) {
  Init("16");
  // 2048 x 2048 needs far more than 16 MB (the image, its levels and the output).
  ASSERT_TRUE(WritePng(rig.SourcePath("big.png"), MakeCheckerboard(2048, 2048)));
  ConvertResult result = rig.Convert("big.png");
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].rfind(result.sourcePath + ": converting the 2048x2048 image needs about ", 0), 0u) << result.errors[0];
  EXPECT_NE(result.errors[0].find("MB of memory, more than the converter's budget of 16 MB (key memory)"), std::string::npos)
      << result.errors[0];
  EXPECT_TRUE(rig.OutputEntries().empty());
  // A file within it converts.
  ASSERT_TRUE(WritePng(rig.SourcePath("small.png"), MakeCheckerboard(256, 256)));
  EXPECT_TRUE(rig.Convert("small.png").ok);
}

TEST_F(MemoryKeyTest, ConversionsThatFitOnlyOneAtATimeAllFinishOnThreads) {
  // A 1024x1024 conversion needs about 17 MB: with 24 MB, the threads take turns.
  Init("24");
  constexpr int kThreads = 4;
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(WritePng(rig.SourcePath("t" + std::to_string(i) + ".png"), MakePhotoLike(1024, 1024, false, i + 1)));
  }
  std::vector<ICompiler*> compilers;
  for (int i = 0; i < kThreads; ++i) compilers.push_back(rig.convertor->CreateCompiler());
  std::atomic<int> converted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      if (rig.Convert("t" + std::to_string(i) + ".png", {}, compilers[static_cast<size_t>(i)]).ok) ++converted;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (ICompiler* compiler : compilers) compiler->Release();
  EXPECT_EQ(converted, kThreads);
  EXPECT_EQ(rig.OutputEntries().size(), static_cast<size_t>(kThreads));
}

TEST_F(MemoryKeyTest, ABadValueKeepsTheDefaultWithAWarning) {
  for (const char* value : {"lots", "0", "-5", "12MB"}) {
    SCOPED_TRACE(value);
    size_t before = rig.host.log.Lines().size();
    Init(value);
    std::vector<LoggedLine> lines = rig.host.log.Lines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().text.find(std::string("memory=") + value + " is not a number of megabytes"), std::string::npos)
        << lines.back().text;
  }
  ASSERT_TRUE(WritePng(rig.SourcePath("a.png"), MakeCheckerboard(512, 512)));
  EXPECT_TRUE(rig.Convert("a.png").ok);
}

}  // namespace
