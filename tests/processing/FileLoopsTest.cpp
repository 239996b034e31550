#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CompilerFixture.h"
#include "base/PathText.h"
#include "base/ThreadScratch.h"
#include "processing/FileLoops.h"
#include "system/Cores.h"
#include "processing/ProgressTitle.h"
#include "processing/TurnQueue.h"
#include "processing/WorkerThreads.h"

namespace {

using Names = std::vector<std::string>;

Names Numbered(const std::string& prefix, int count) {
  Names names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i) + ".tga");
  return names;
}

class FileLoopsTest : public CompilerFixture {
 protected:
  FileLoopsTest() {
    // The rule keys are read through stores that report to the registry.
    for (const char* key : {"overwriteextension", "ext_tga", "overwritefilename", "MasterFolder",
                            "refresh"}) {
      compiler.Keys().Register(key, "");
    }
    // Every converted file leaves a size record named after it.
    convertor.onProcess = [](ConvertContext& context) {
      context.zurozidoVavidare->AddFileSizeStatistics(&context, context.sourceFileName.c_str(),
                                                      1, 1, nullptr, nullptr);
    };
  }

  Names AddSources(const Names& entries) {
    for (const std::string& entry : entries) files.AddFile("src/" + entry);
    return entries;
  }

  Names RecordedSizes() {
    Names paths;
    for (const FileSizeRecord& record : compiler.Stats().FileSizes()) {
      paths.push_back(record.destinationPath);
    }
    return paths;
  }

  void RunMulti(int threads, const Names& entries, const std::vector<uint64_t>* sizes = nullptr) {
    Tallied([&] {
      CompileMultiThreaded(run, threads, "src/", "out/", &runConfig, entries, &convertor, sizes);
    });
  }
  void RunSingle(const Names& entries) {
    Tallied([&] { CompileSingleThreaded(run, "src/", "out/", &runConfig, entries, &convertor); });
  }
  // The files a loop did not convert, appended to `failedFiles` as the run's tally lists them.
  void Tallied(const std::function<void()>& loop) {
    RunTally tally(compiler.Log(), false, false, false);
    run.tally = &tally;
    loop();
    run.tally = nullptr;
    for (const std::string& file : tally.NotConverted()) failedFiles.push_back(file);
  }

  Names failedFiles;
};

TEST_F(FileLoopsTest, DealsTheFilesRoundRobinToOneThreadEach) {
  const Names entries = AddSources(Numbered("f", 10));
  RunMulti(3, entries);

  ASSERT_EQ(convertor.compilers.size(), 4u);
  const Names expected[] = {{"f0.tga", "f3.tga", "f6.tga", "f9.tga"},
                            {"f1.tga", "f4.tga", "f7.tga"},
                            {"f2.tga", "f5.tga", "f8.tga"},
                            {}};
  for (int job = 0; job < 4; ++job) {
    SCOPED_TRACE(job);
    const RecordingCompiler& recorded = *convertor.compilers[job];
    EXPECT_EQ(recorded.ProcessedNames(), expected[job]);
    for (const RecordedFile& file : recorded.files) EXPECT_EQ(file.threadNumber, job + 1);
  }
  EXPECT_EQ(convertor.calls,
            (Names{"Init", "CreateCompiler 1", "CreateCompiler 2", "CreateCompiler 3",
                   "Release 1", "Release 2", "Release 3", "CreateCompiler 4", "Release 4",
                   "DeInit"}));
  EXPECT_EQ(RecordedSizes(), (Names{"f0.tga", "f3.tga", "f6.tga", "f9.tga", "f1.tga", "f4.tga",
                                    "f7.tga", "f2.tga", "f5.tga", "f8.tga"}));
  EXPECT_TRUE(failedFiles.empty());
  EXPECT_EQ(ConsoleText().rfind("  Spawning 3 threads.\n", 0), 0u);
  EXPECT_EQ(convertor.initConfig, &runConfig);
  EXPECT_EQ(convertor.initLog, static_cast<IRCLog*>(&compiler.Log()));
  EXPECT_FALSE(convertor.exeFolder.empty());
  EXPECT_EQ(convertor.exeFolder.back(), kNativeSeparator);
}

TEST_F(FileLoopsTest, SurplusThreadsStillGetACompileObject) {
  const Names entries = AddSources({"a.tga", "b.tga"});
  RunMulti(4, entries);

  ASSERT_EQ(convertor.compilers.size(), 5u);
  EXPECT_EQ(convertor.compilers[0]->ProcessedNames(), Names{"a.tga"});
  EXPECT_EQ(convertor.compilers[1]->ProcessedNames(), Names{"b.tga"});
  for (const auto& recorded : convertor.compilers) EXPECT_TRUE(recorded->released);
  EXPECT_EQ(std::count(convertor.calls.begin(), convertor.calls.end(), "DeInit"), 1);
}

TEST_F(FileLoopsTest, AnEmptyListOnThreadsTouchesNothing) {
  RunMulti(3, {});
  AddSources({"a.tga"});
  RunMulti(0, {"a.tga"});

  EXPECT_TRUE(convertor.calls.empty());
  EXPECT_EQ(ConsoleText(), "");
}

TEST_F(FileLoopsTest, AnEmptyListOnOneThreadStillRunsTheConverter) {
  RunSingle({});
  EXPECT_EQ(convertor.calls, (Names{"Init", "CreateCompiler 1", "Release 1", "DeInit"}));
  EXPECT_EQ(convertor.exeFolder.back(), kNativeSeparator);
}

TEST_F(FileLoopsTest, OneThreadConvertsInOrderAndListsFailures) {
  const Names entries = AddSources({"a.tga", "sub/b.tga", "c.tga", "d.tga"});
  convertor.failing = {"c.tga"};
  convertor.outOfMemory = {{"d.tga", 1}};
  failedFiles = {"earlier"};
  RunSingle({"a.tga", "missing.tga", "sub/b.tga", "c.tga", "d.tga"});

  ASSERT_EQ(convertor.compilers.size(), 1u);
  const RecordingCompiler& recorded = *convertor.compilers[0];
  EXPECT_EQ(recorded.ProcessedNames(), (Names{"a.tga", "b.tga", "c.tga", "d.tga"}));
  EXPECT_EQ(recorded.files[1].named.relativeFolder, "sub/");
  for (const RecordedFile& file : recorded.files) EXPECT_EQ(file.threadNumber, 0);
  // Out of memory on one thread is not retried.
  EXPECT_EQ(failedFiles, (Names{"earlier", "src/missing.tga", "src/c.tga", "src/d.tga"}));
  EXPECT_EQ(RecordedSizes(), (Names{"a.tga", "b.tga", "c.tga"}));
}

TEST_F(FileLoopsTest, OutOfMemoryOnAWorkerIsRetriedOnTheMainThread) {
  const Names entries = AddSources(Numbered("f", 4));
  convertor.outOfMemory = {{"f2.tga", 1}};
  RunMulti(2, entries);

  EXPECT_TRUE(failedFiles.empty());
  ASSERT_EQ(convertor.compilers.size(), 3u);
  const RecordingCompiler& retry = *convertor.compilers[2];
  EXPECT_EQ(retry.ProcessedNames(), Names{"f2.tga"});
  EXPECT_EQ(retry.files[0].threadNumber, 0);
  EXPECT_EQ(RecordedSizes(), (Names{"f0.tga", "f1.tga", "f3.tga", "f2.tga"}));
}

TEST_F(FileLoopsTest, OutOfMemoryTwiceIsAFailure) {
  const Names entries = AddSources(Numbered("f", 4));
  convertor.outOfMemory = {{"f2.tga", 2}};
  RunMulti(2, entries);

  EXPECT_EQ(failedFiles, Names{"src/f2.tga"});
  EXPECT_EQ(convertor.compilers[2]->ProcessedNames(), Names{"f2.tga"});
}

TEST_F(FileLoopsTest, FailuresMergeRetryFirstThenJobByJob) {
  const Names entries = AddSources(Numbered("f", 6));  // job 1: f0 f2 f4, job 2: f1 f3 f5
  convertor.failing = {"f0.tga", "f1.tga", "f2.tga", "f5.tga"};
  convertor.outOfMemory = {{"f2.tga", 1}, {"f3.tga", 2}};
  failedFiles = {"earlier"};
  RunMulti(2, entries);

  EXPECT_EQ(failedFiles, (Names{"earlier", "src/f2.tga", "src/f3.tga", "src/f0.tga",
                                "src/f1.tga", "src/f5.tga"}));
}

TEST_F(FileLoopsTest, WorkersReadTheRunConfiguration) {
  const Names entries = AddSources(Numbered("f", 4));
  runConfig.SetConfigKey(ePriorityCommandLine, "ext_tga", "ignore");
  RunMulti(2, entries);

  EXPECT_EQ(failedFiles, (Names{"src/f0.tga", "src/f2.tga", "src/f1.tga", "src/f3.tga"}));
  const std::string console = ConsoleText();
  for (const char* line : {"1>   Ignoring src/f0.tga\n", "1>   Ignoring src/f2.tga\n",
                           "2>   Ignoring src/f1.tga\n", "2>   Ignoring src/f3.tga\n"}) {
    EXPECT_NE(console.find(line), std::string::npos) << line << console;
  }
  EXPECT_EQ(console.find("INFO"), std::string::npos) << console;
}

// With "balance" the workers take files from a shared queue, yet failures, retries and size
// records merge exactly as round-robin dealing merges them, whatever worker took what.
TEST_F(FileLoopsTest, BalanceMergesEverythingAsRoundRobinDealingDoes) {
  const Names entries = AddSources(Numbered("f", 23));
  convertor.failing = {"f1.tga", "f4.tga", "f7.tga", "f20.tga"};
  // Two records for one file keep their order; a slow file lets the others run ahead.
  convertor.onProcess = [](ConvertContext& context) {
    IZurozidoVavidare* host = context.zurozidoVavidare;
    if (context.sourceFileName == "f0.tga") std::this_thread::sleep_for(std::chrono::milliseconds(30));
    host->AddFileSizeStatistics(&context, context.sourceFileName.c_str(), 1, 1, nullptr, nullptr);
    if (context.sourceFileName == "f5.tga") {
      host->AddFileSizeStatistics(&context, "f5.second", 1, 1, nullptr, nullptr);
    }
  };
  const std::vector<int> threadCounts = {2, 3, 4, 7, 31};  // 31: more workers than files
  for (int threads : threadCounts) {
    SCOPED_TRACE(threads);
    Names failed[2];
    Names sizes[2];
    for (bool balance : {false, true}) {
      SCOPED_TRACE(balance ? "balance" : "dealt");
      failedFiles.clear();
      compiler.Stats().FileSizes().clear();
      convertor.outOfMemory = {{"f2.tga", 1}, {"f9.tga", 2}, {"f12.tga", 1}};
      const size_t compilersBefore = convertor.compilers.size();
      run.balance = balance;
      RunMulti(threads, entries);
      failed[balance] = failedFiles;
      sizes[balance] = RecordedSizes();
      // Every file reached a compile object once (twice or thrice when out of memory).
      std::map<std::string, int> seen;
      for (size_t c = compilersBefore; c < convertor.compilers.size(); ++c) {
        for (const std::string& name : convertor.compilers[c]->ProcessedNames()) ++seen[name];
      }
      EXPECT_EQ(seen.size(), entries.size());
      for (const std::string& entry : entries) {
        const int times = convertor.outOfMemory.count(entry) != 0 ? 2 : 1;
        EXPECT_EQ(seen[entry], times) << entry;
      }
    }
    EXPECT_EQ(failed[1], failed[0]);
    EXPECT_EQ(sizes[1], sizes[0]);
    // The file out of memory twice comes first, then the workers' failures.
    ASSERT_FALSE(failed[0].empty());
    EXPECT_EQ(failed[0].front(), "src/f9.tga");
    Names sorted = failed[0];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Names{"src/f1.tga", "src/f20.tga", "src/f4.tga", "src/f7.tga",
                             "src/f9.tga"}));
  }
}

// Where the listing told every size, the queue hands out the biggest sources first (equal ones
// in list order); the records still merge as without sizes. Sizes for some files only, or
// without "balance", leave the order alone.
TEST_F(FileLoopsTest, BalanceTakesTheLargestSourcesFirstWhenTheirSizesAreKnown) {
  const Names entries = AddSources(Numbered("f", 6));
  const std::vector<uint64_t> sizes = {5, 900, 5, 70, 900, 0};
  struct Case {
    bool balance;
    std::vector<uint64_t> sizes;
    Names order;
  };
  const Case cases[] = {
      {true, sizes, {"f1.tga", "f4.tga", "f3.tga", "f0.tga", "f2.tga", "f5.tga"}},
      {true, {5, 900}, {"f0.tga", "f1.tga", "f2.tga", "f3.tga", "f4.tga", "f5.tga"}},
      {false, sizes, {"f0.tga", "f1.tga", "f2.tga", "f3.tga", "f4.tga", "f5.tga"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes));
    compiler.Stats().FileSizes().clear();
    const size_t compilersBefore = convertor.compilers.size();
    run.balance = c.balance;
    RunMulti(1, entries, &c.sizes);
    ASSERT_EQ(convertor.compilers.size(), compilersBefore + 2);  // the worker's and the retry's
    EXPECT_EQ(convertor.compilers[compilersBefore]->ProcessedNames(), c.order);
    EXPECT_EQ(RecordedSizes(), (Names{"f0.tga", "f1.tga", "f2.tga", "f3.tga", "f4.tga", "f5.tga"}));
  }
  EXPECT_TRUE(failedFiles.empty());
}

// The queue keeps every worker busy: while one file holds a worker, the others take the rest,
// all but the chunk the busy one took with it.
TEST_F(FileLoopsTest, BalanceLetsOtherWorkersTakeTheBacklogOfABusyOne) {
  const Names entries = AddSources(Numbered("f", 12));
  convertor.onProcess = [](ConvertContext& context) {
    if (context.sourceFileName == "f0.tga") std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };
  run.balance = true;
  RunMulti(2, entries);

  ASSERT_EQ(convertor.compilers.size(), 3u);
  size_t withSlowFile = 0;
  for (size_t c = 0; c < 2; ++c) {
    const Names names = convertor.compilers[c]->ProcessedNames();
    if (std::find(names.begin(), names.end(), "f0.tga") != names.end()) withSlowFile = c;
  }
  // Dealt round-robin, the slow file's worker would convert six files.
  EXPECT_LE(convertor.compilers[withSlowFile]->ProcessedNames().size(),
            TurnQueue(entries.size(), 2).ChunkAt(0));
  EXPECT_LT(TurnQueue(entries.size(), 2).ChunkAt(0), 6u);
  EXPECT_EQ(convertor.compilers[0]->ProcessedNames().size() +
                convertor.compilers[1]->ProcessedNames().size(),
            entries.size());
  EXPECT_TRUE(failedFiles.empty());
}

TEST(FormatProgressTitle, ShowsTheShareDoneBeforeTheFile) {
  const struct {
    size_t index;
    size_t count;
    std::string entry;
    std::string expected;
  } cases[] = {
      {0, 4, "a.tga", "Progress:   0% a.tga"},
      {1, 4, "sub/b.tga", "Progress:  25% sub/b.tga"},
      {2, 4, "c.tga", "Progress:  50% c.tga"},
      {3, 4, "d.tga", "Progress:  75% d.tga"},
      {1, 3, "x", "Progress:  33% x"},
      {0, 1, "only.tga", "Progress:   0% only.tga"},
      {1, 2, "100%d%s.tga", "Progress:  50% 100%d%s.tga"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FormatProgressTitle(c.index, c.count, c.entry), c.expected);
  }
}

TEST(FormatProgressTitle, ControlBytesOfAFileNameCannotReachTheTerminal) {
  EXPECT_EQ(FormatProgressTitle(1, 2, "e\x1b[31mRED\x07\x7f.tst"), "Progress:  50% e [31mRED  .tst");
  EXPECT_EQ(FormatProgressTitle(0, 1, "caf\xc3\xa9.tga"), "Progress:   0% caf\xc3\xa9.tga");
}

TEST(FormatProgressTitle, CutsALongTitleTo255Characters) {
  const std::string entry(400, 'x');
  const std::string title = FormatProgressTitle(0, 1, entry);
  EXPECT_EQ(title.size(), 255u);
  EXPECT_EQ(title, ("Progress:   0% " + entry).substr(0, 255));
}

// Refuses to start the threads of the chosen slices, as a system out of threads would.
// With `outOfMemory`, the refusal is a std::bad_alloc, as when the thread's stack or body
// cannot be allocated.
ThreadStarter RefusingStarter(std::vector<size_t> refused, bool outOfMemory = false) {
  auto next = std::make_shared<size_t>(0);
  return [refused, next, outOfMemory](std::function<void()> body) {
    const size_t index = (*next)++;
    if (std::find(refused.begin(), refused.end(), index) != refused.end()) {
      if (outOfMemory) throw std::bad_alloc();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
}

TEST(RunOnWorkerThreads, ASliceWithoutThreadRunsAfterTheOthersHaveEnded) {
  constexpr size_t kSlices = 4;
  std::atomic<bool> ended[kSlices] = {};
  std::vector<size_t> onCaller;
  std::vector<size_t> reported;
  bool othersEndedFirst = true;
  const std::thread::id caller = std::this_thread::get_id();

  RunOnWorkerThreads(
      kSlices,
      [&](size_t i, bool onOwnThread) {
        EXPECT_EQ(onOwnThread, std::this_thread::get_id() != caller);
        if (!onOwnThread) {
          onCaller.push_back(i);
          for (size_t other : {size_t{0}, size_t{2}}) othersEndedFirst &= ended[other].load();
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ended[i] = true;
      },
      [&](size_t i, const std::exception&) { reported.push_back(i); },
      RefusingStarter({1, 3}));

  EXPECT_EQ(reported, (std::vector<size_t>{1, 3}));
  EXPECT_EQ(onCaller, (std::vector<size_t>{1, 3}));
  EXPECT_TRUE(othersEndedFirst);
  for (const auto& flag : ended) EXPECT_TRUE(flag.load());
}

TEST(RunOnWorkerThreads, OutOfMemoryWhileStartingAThreadRunsItsSliceOnTheCaller) {
  std::vector<size_t> onCaller;
  std::vector<std::string> reasons;
  std::atomic<int> onThreads{0};
  RunOnWorkerThreads(
      3,
      [&](size_t i, bool onOwnThread) {
        if (onOwnThread) {
          ++onThreads;
        } else {
          onCaller.push_back(i);
        }
      },
      [&](size_t, const std::exception& error) { reasons.push_back(error.what()); },
      RefusingStarter({1}, true));
  EXPECT_EQ(onCaller, (std::vector<size_t>{1}));
  EXPECT_EQ(onThreads.load(), 2);
  EXPECT_EQ(reasons, (std::vector<std::string>{std::bad_alloc().what()}));
}

TEST(RunOnWorkerThreads, RunsEverythingOnTheCallerWhenNoThreadStarts) {
  std::vector<size_t> order;
  RunOnWorkerThreads(
      3, [&](size_t i, bool onOwnThread) {
        EXPECT_FALSE(onOwnThread);
        order.push_back(i);
      },
      [](size_t, const std::exception&) {}, RefusingStarter({0, 1, 2}));
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2}));
}

// The log's and the key registry's per-thread texts live in thread scratch: a worker that ended
// without releasing it would keep them for the rest of the process.
TEST(RunOnWorkerThreads, EachWorkerReleasesItsThreadScratchAsItEnds) {
  static std::atomic<int> destroyed{0};
  struct Scratch {
    std::string text;
    ~Scratch() { ++destroyed; }
  };
  destroyed = 0;
  ThreadScratch<Scratch>().text = "caller";
  RunOnWorkerThreads(
      4, [](size_t, bool) { ThreadScratch<Scratch>().text.assign(100, 'x'); },
      [](size_t, const std::exception&) {}, RefusingStarter({2}));
  // Three workers' objects; the slice run on the caller used the caller's, which it keeps.
  EXPECT_EQ(destroyed.load(), 3);
  EXPECT_EQ(ThreadScratch<Scratch>().text, std::string(100, 'x'));
  ReleaseThreadScratch();
  EXPECT_EQ(destroyed.load(), 4);
}

TEST_F(FileLoopsTest, CountsAtLeastOneCoreAndNoMoreThanTheProcessors) {
  const int cores = sys::AvailablePhysicalCores();
  EXPECT_GE(cores, 1);
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_LE(static_cast<unsigned>(cores), processors);
}

}  // namespace
