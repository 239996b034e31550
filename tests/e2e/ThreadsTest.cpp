// Thread count settlement, the dealing of files to workers, compile objects, the retry of files
// that ran out of memory and the thread prefix of worker lines. The machine's core count is not
// known here: expectations follow from what the run reports, or are bounded.
#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "E2eTest.h"

namespace {

class ThreadsTest : public E2eTest {
 protected:
  // N from the "Spawning N threads." line, 1 when the run stayed on the main thread.
  static int SpawnedThreads(const std::vector<std::string>& out) {
    int threads = 1;
    int lines = 0;
    for (const std::string& line : out) {
      const int spawned = NumberBetween(line, "  Spawning ", " threads.");
      if (spawned >= 0) {
        threads = spawned;
        ++lines;
      }
    }
    EXPECT_LE(lines, 1);
    return threads;
  }
  // The cores of the machine, as reported by a run of /threads without a number.
  int CoresReportedByRc() {
    const RcResult result = rc.Run({"src", "/p=PC", "/threads", "/targetroot=out"});
    for (const std::string& line : Out(result)) {
      const int cores = NumberBetween(
          line, "W: /threads specified, but number of threads not given - try /threads=4 eg. Using ",
          " threads.");
      if (cores >= 0) return cores;
    }
    ADD_FAILURE() << "no warning about the missing thread number:\n" << result.out;
    return 0;
  }
  std::vector<std::string> TenFiles() {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("f" + std::to_string(i) + ".tst");
    WriteSources(names);
    return names;
  }
};

TEST_F(ThreadsTest, ThreadCountFollowsTheOptionAndTheCores) {
  SetUpCompileRun();
  TenFiles();
  const int cores = CoresReportedByRc();
  ASSERT_GE(cores, 1);
  const auto clamped = [cores](int asked) { return std::min(asked, cores); };
  const auto clampWarning = [cores](int asked) {
    return asked > cores ? "W: " + std::to_string(asked) + " threads specified, clamping to " +
                               std::to_string(cores) + "."
                         : std::string();
  };
  const struct {
    std::vector<std::string> options;
    std::string warning;  // empty: no warning
    int threads;
  } cases[] = {
      {{"/threads"},
       "W: /threads specified, but number of threads not given - try /threads=4 eg. Using " +
           std::to_string(cores) + " threads.",
       cores},
      {{"/threads="},
       "W: /threads specified, but number of threads not given - try /threads=4 eg. Using " +
           std::to_string(cores) + " threads.",
       cores},
      {{"/threads=0"}, "W: 0 threads specified, falling back to single-threading.", 1},
      {{"/threads=-3"}, "W: -3 threads specified, falling back to single-threading.", 1},
      // Beyond a 32-bit number the count saturates instead of wrapping round.
      {{"/threads=-99999999999"},
       "W: -2147483648 threads specified, falling back to single-threading.", 1},
      {{"/threads=16"}, clampWarning(16), clamped(16)},
      {{"/threads=4abc"}, clampWarning(4), clamped(4)},
      {{"/threads=2"}, clampWarning(2), clamped(2)},
      {{"/threads=1"}, "", 1},
      {{}, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no threads key" : c.options[0]);
    std::vector<std::string> args = {"src", "/p=PC", "/refresh", "/targetroot=out"};
    Append(args, c.options);
    const RcResult result = rc.Run(args);
    const std::vector<std::string> out = Out(result);
    EXPECT_EQ(c.warning.empty() ? 0 : 1, CountContaining(out, "W: ")) << result.out;
    if (!c.warning.empty()) {
      EXPECT_EQ(1, CountLines(out, c.warning)) << result.out;
    }
    EXPECT_EQ(c.threads, SpawnedThreads(out)) << result.out;
    EXPECT_EQ(c.threads > 1 ? 1 : 0, CountContaining(out, "Spawning"));
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(Msg("10 files processed."), WithoutTimeText(out[out.size() - 2]));
    EXPECT_EQ(Msg("10 converted, 0 failed"), out.back());
    EXPECT_EQ(0, result.exitCode);
  }
}

TEST_F(ThreadsTest, FilesAreDealtRoundRobinAndEveryWorkerGetsItsOwnCompileObject) {
  SetUpCompileRun();
  const std::vector<std::string> names = TenFiles();

  const RcResult result = rc.Run({"src", "/p=PC", "/threads=3", TraceOption()});
  if (RanOnOneCore(result)) GTEST_SKIP() << "one core: no workers";

  const int threads = SpawnedThreads(Out(result));
  ASSERT_GE(threads, 2) << result.out;
  // Compile objects 1..N serve the workers, N+1 the retry pass on the main thread.
  EXPECT_EQ(static_cast<size_t>(threads + 1), Trace("CreateCompiler").size());
  EXPECT_EQ(static_cast<size_t>(threads + 1), Trace("CompilerRelease").size());
  EXPECT_EQ(1u, Trace("TestA Init").size());
  const std::vector<std::string> deInit = Trace("TestA DeInit");
  ASSERT_EQ(1u, deInit.size());
  EXPECT_EQ("0", TraceField(deInit[0], "live"));

  std::map<std::string, std::vector<std::string>> filesOf;    // by compile object
  std::map<std::string, std::set<std::string>> threadsOf;     // by compile object
  for (const std::string& line : Trace(" Process ")) {
    filesOf[TraceField(line, "obj")].push_back(TraceField(line, "file"));
    threadsOf[TraceField(line, "obj")].insert(TraceField(line, "thread"));
  }
  for (int job = 0; job < threads; ++job) {
    std::vector<std::string> dealt;
    for (size_t k = static_cast<size_t>(job); k < names.size(); k += static_cast<size_t>(threads)) {
      dealt.push_back(names[k]);
    }
    const std::string object = std::to_string(job + 1);
    EXPECT_EQ(Join(dealt), Join(filesOf[object])) << "compile object " << object;
    EXPECT_EQ(1u, threadsOf[object].size()) << "compile object " << object;
  }
  // Workers run apart from the main thread, which creates and releases everything.
  const std::string mainThread = TraceField(Trace("TestA Init")[0], "thread");
  std::set<std::string> workerThreads;
  for (const auto& [object, ids] : threadsOf) workerThreads.insert(ids.begin(), ids.end());
  EXPECT_EQ(static_cast<size_t>(threads), workerThreads.size());
  EXPECT_EQ(0u, workerThreads.count(mainThread));
  for (const std::string& line : Trace("CreateCompiler")) EXPECT_EQ(mainThread, TraceField(line, "thread"));
  for (const std::string& line : Trace("CompilerRelease")) EXPECT_EQ(mainThread, TraceField(line, "thread"));
  // Every converted file has its output.
  for (const std::string& name : names) {
    EXPECT_TRUE(std::filesystem::exists(Src(name.substr(0, name.size() - 3) + "out"))) << name;
  }
  EXPECT_EQ(0, result.exitCode);
}

TEST_F(ThreadsTest, WorkerLinesCarryTheirThreadNumber) {
  SetUpCompileRun();
  const std::vector<std::string> names = TenFiles();

  const RcResult result =
      rc.Run({"src", "/p=PC", "/threads=2", "/test_warn=f3.tst", "/test_error=f4.tst"});
  if (RanOnOneCore(result)) GTEST_SKIP() << "one core: no workers";

  ASSERT_EQ(2, SpawnedThreads(Out(result))) << result.out;
  const std::vector<std::string> out = Out(result);
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string prefix = std::to_string(k % 2 + 1) + "> ";
    EXPECT_EQ(1, CountLines(out, prefix + Msg("File='" + names[k] + "'"))) << names[k];
  }
  EXPECT_EQ(10, CountContaining(out, Msg(std::string(55, '-'))));
  EXPECT_EQ(1, CountLines(out, "2> W: test warning for f3.tst")) << result.out;
  EXPECT_EQ(1, CountLines(out, "1> E: test error for f4.tst")) << result.out;
  // The main thread's own lines have no prefix.
  EXPECT_EQ(1, CountLines(out, Msg("Spawning 2 threads.")));
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(Msg("10 files processed."), WithoutTimeText(out[out.size() - 2]));
  EXPECT_EQ(Msg("10 converted, 0 failed"), out.back());
  // In the log files the prefix stands before the text and before each header line.
  // (Which file heads the block when workers interleave is open; the layout is not.)
  const std::string warnings = ReadFile(rc.BinDir() / "rc_log_warnings.log");
  const std::string head = "2> \r\n" + std::string(65, '-') + "\r\n\r\n2> " + NativePath("src/f");
  const std::string tail = ".tst\r\n2>   test warning for f3.tst\r\n";
  EXPECT_TRUE(warnings.size() == head.size() + 1 + tail.size() && warnings.rfind(head, 0) == 0 &&
              std::isdigit(static_cast<unsigned char>(warnings[head.size()])) &&
              warnings.substr(head.size() + 1) == tail)
      << warnings;
  EXPECT_NE(std::string::npos,
            ReadFile(rc.BinDir() / "rc_log.log").find("\r\n2> test warning for f3.tst\r\n"));
}

TEST_F(ThreadsTest, FileThatRunsOutOfMemoryOnAWorkerIsRetriedOnTheMainThread) {
  SetUpCompileRun();
  TenFiles();

  const RcResult result = rc.Run(
      {"src", "/p=PC", "/threads=2", "/test_oom_once=f1.tst,f4.tst", "/test_oom_always=f7.tst", TraceOption()});
  if (RanOnOneCore(result)) GTEST_SKIP() << "one core: no workers";

  ASSERT_EQ(2, SpawnedThreads(Out(result))) << result.out;
  const std::string mainThread = TraceField(Trace("TestA Init")[0], "thread");
  // The retry pass runs on compile object 3, on the main thread, in job order.
  std::vector<std::string> retried;
  for (const std::string& line : Trace(" Process obj=3 ")) {
    retried.push_back(TraceField(line, "file"));
    EXPECT_EQ(mainThread, TraceField(line, "thread"));
  }
  EXPECT_EQ(Join({"f4.tst", "f1.tst", "f7.tst"}), Join(retried));
  EXPECT_TRUE(std::filesystem::exists(Src("f1.out")));
  EXPECT_TRUE(std::filesystem::exists(Src("f4.out")));
  EXPECT_FALSE(std::filesystem::exists(Src("f7.out")));
  // Only the file that ran out of memory twice failed, with that reason; a file that converts on
  // the retry logs nothing.
  const std::vector<std::string> out = Out(result);
  const std::vector<std::string> summary = {
      Msg(""), Msg(""), Msg("9 of 10 files converted. Couldn't convert the following file:"),
      Msg(""), Msg("   " + NativePath("src/f7.tst")), Msg(""), Msg("9 converted, 1 failed"),
      ErrorsLine()};
  ASSERT_GE(out.size(), summary.size());
  std::vector<std::string> tail(out.end() - static_cast<long>(summary.size()), out.end());
  EXPECT_EQ(Join(summary), Join(WithoutTimeText(tail)));
  EXPECT_EQ(1, CountContaining(out, "E: "));
  EXPECT_EQ(1, CountLines(out, "E: not enough memory to convert " + NativePath("src/f7.tst")));
  EXPECT_EQ(1, result.exitCode);
}

TEST_F(ThreadsTest, OutOfMemoryOnTheSingleThreadedPathIsNotRetried) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst"});

  const RcResult result = rc.Run({"src", "/p=PC", "/test_oom_once=a.tst", TraceOption()});

  EXPECT_EQ(1u, Trace(" Process obj=1 file=a.tst").size());
  EXPECT_EQ(1u, Trace("CreateCompiler").size());
  EXPECT_FALSE(std::filesystem::exists(Src("a.out")));
  EXPECT_TRUE(std::filesystem::exists(Src("b.out")));
  EXPECT_EQ(1, CountLines(Out(result), Msg("   " + NativePath("src/a.tst")))) << result.out;
  EXPECT_EQ(1, result.exitCode);
}

TEST_F(ThreadsTest, ConverterWithoutMultiThreadingFallsBackOnceForTheWholeRun) {
  SetUpCompileRun("[TestA]\nconvertors=2\nmt=0\next=tst\n[TestA.1]\nmt=0\next=tga\n");
  WriteSources({"a.tst", "b.tga", "c.tst", "d.tga"});

  const RcResult result = rc.Run({"src", "/p=PC", "/threads=2", TraceOption()});
  if (RanOnOneCore(result)) GTEST_SKIP() << "one core: no workers";

  const std::vector<std::string> out = Out(result);
  EXPECT_EQ(1, CountLines(out, "W: /threads specified, but convertor does not support "
                               "multi-threading. Falling back to single-threading."))
      << result.out;
  EXPECT_EQ(0, CountContaining(out, "Spawning"));
  EXPECT_EQ(0, CountContaining(out, "> "));
  // One compile object per converter, and the converters still see the run's thread count.
  EXPECT_EQ(2u, Trace("CreateCompiler").size());
  for (const std::string& line : Trace("NameOutputFile")) EXPECT_EQ("2", TraceField(line, "threads"));
  EXPECT_EQ(0, result.exitCode);
}

TEST_F(ThreadsTest, MoreThreadsThanFilesStillCreateEveryCompileObject) {
  SetUpCompileRun();
  WriteSources({"only.tst"});

  const RcResult result = rc.Run({"src", "/p=PC", "/threads=2", TraceOption()});
  if (RanOnOneCore(result)) GTEST_SKIP() << "one core: no workers";

  ASSERT_EQ(2, SpawnedThreads(Out(result))) << result.out;
  EXPECT_EQ(3u, Trace("CreateCompiler").size());
  EXPECT_EQ(3u, Trace("CompilerRelease").size());
  EXPECT_EQ(1u, Trace(" Process ").size());
  EXPECT_EQ(0, result.exitCode);
}

}  // namespace

namespace {

// Outputs and the three statistics reports of a threaded run are the same bytes with and
// without "balance", though the queue lets workers take files in another order: every tenth
// file is slow, so the dealt workers and the queue's workers part ways.
TEST_F(ThreadsTest, BalanceLeavesOutputsAndStatisticsByteIdentical) {
  SetUpCompileRun();
  std::vector<std::string> names;
  std::string statsIni;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i) + ".tst";
    names.push_back(name);
    statsIni += "[" + name + "]\npreset=" + (i % 3 == 0 ? "Normal" : "Diffuse") +
                "\nsource_bytes=" + std::to_string(1024 * (i % 5 + 1)) +
                "\noutput_bytes=" + std::to_string(1024 * (i % 4 + 1)) +
                "\nuses=shared.tga,tex/t" + std::to_string(i % 6) + ".tga\n";
  }
  WriteSources(names);
  const std::string ini = rc.WriteFile("stats.ini", statsIni).string();
  const char* const reports[] = {"rc_stats_filedependencies.log", "rc_stats_presetusage.log",
                                 "rc_stats_filesizes_xls.log"};

  std::map<std::string, std::string> written[2];
  for (int balance = 0; balance < 2; ++balance) {
    SCOPED_TRACE(balance ? "balance" : "dealt");
    std::vector<std::string> args = {"src", "/p=PC", "/threads=4", "/refresh", "/statistics",
                                     "/test_stats=" + ini, "/test_heavy=0.tst",
                                     "/test_heavy_sleep=40"};
    if (balance) args.push_back("/balance");
    const RcResult result = rc.Run(args);
    if (RanOnOneCore(result)) GTEST_SKIP() << "one core: no workers";
    ASSERT_EQ(0, result.exitCode) << result.out;
    for (const char* report : reports) written[balance][report] = ReadFile(rc.BinDir() / report);
    for (const std::string& name : names) {
      const std::string output = name.substr(0, name.size() - 3) + "out";
      written[balance][output] = ReadFile(Src(output));
    }
  }
  ASSERT_EQ(written[0].size(), written[1].size());
  for (const auto& [file, content] : written[0]) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(content.empty());
    EXPECT_EQ(content, written[1][file]);
  }
  // Users of a used file stand in list order (the folder's listing order), as a run on one
  // thread lists them.
  std::vector<std::string> listed = names;
  std::sort(listed.begin(), listed.end());
  const std::string& dependencies = written[0]["rc_stats_filedependencies.log"];
  const size_t shared = dependencies.find("'shared.tga'");
  ASSERT_NE(shared, std::string::npos);
  size_t at = shared;
  for (const std::string& name : listed) {
    const size_t next = dependencies.find("used by: '" + name + "'", at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
}

}  // namespace

namespace {

// "balance=0" keeps the dealing; the key without a value, or 1, turns the queue on: a slow first
// file then keeps its worker from the files round-robin would have given it.
TEST_F(ThreadsTest, BalanceKeyValuesChooseDealingOrTheQueue) {
  SetUpCompileRun();
  const std::vector<std::string> names = TenFiles();
  const struct {
    const char* option;
    bool queue;
  } cases[] = {{"/balance=0", false}, {"/balance", true}, {"/balance=1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    std::filesystem::remove(TracePath());
    const RcResult result = rc.Run({"src", "/p=PC", "/threads=2", "/refresh", TraceOption(),
                                    "/test_heavy=f0.tst", "/test_heavy_sleep=600", c.option});
    if (RanOnOneCore(result)) GTEST_SKIP() << "one core: no workers";
    ASSERT_EQ(0, result.exitCode) << result.out;
    std::map<std::string, std::vector<std::string>> filesOf;
    for (const std::string& line : Trace(" Process ")) {
      filesOf[TraceField(line, "obj")].push_back(TraceField(line, "file"));
    }
    const std::vector<std::string>& first = filesOf["1"];
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.size() + filesOf["2"].size(), names.size());
    if (c.queue) {
      // Whoever took the slow file converted little else meanwhile.
      const bool firstTookIt = std::find(first.begin(), first.end(), "f0.tst") != first.end();
      EXPECT_LE((firstTookIt ? first : filesOf["2"]).size(), 2u);
    } else {
      EXPECT_EQ(Join({"f0.tst", "f2.tst", "f4.tst", "f6.tst", "f8.tst"}), Join(first));
    }
  }
}

}  // namespace

namespace {

// The failed files of a run's summary (the lines under "Couldn't convert the following files:").
std::vector<std::string> SummaryList(const std::vector<std::string>& out) {
  std::vector<std::string> listed;
  size_t i = 0;
  while (i < out.size() && out[i].find("Couldn't convert the following file") == std::string::npos) ++i;
  for (i += 2; i < out.size() && out[i].find_first_not_of(' ') != std::string::npos; ++i) {
    listed.push_back(out[i].substr(out[i].find_first_not_of(' ')));
  }
  return listed;
}

// A tree of many folders, listed by the threads of a threaded run: the report holds the files in
// the order of a run on one thread with the same results (in every folder the first of two
// sources of one output keeps it), the outputs are the same bytes, and the summary lists the
// failures where the workers' dealing of that order puts them.
TEST_F(ThreadsTest, ATreeOfManyFoldersKeepsTheOrderOfARunOnOneThread) {
  SetUpCompileRun("[TestA]\next=tst,tga\n");
  std::vector<std::string> names;
  const char* const tops[] = {"b", "A", "c", "D"};
  for (const char* top : tops) {
    for (const std::string& folder : {std::string(top) + "/", std::string(top) + "/s0/",
                                     std::string(top) + "/t1/", std::string(top) + "/s1/deep/",
                                     std::string(top) + "/s2/"}) {
      for (int f = 0; f < 5; ++f) names.push_back(folder + "f" + std::to_string(f) + ".tst");
      names.push_back(folder + "c.tga");  // c.tga and c.tst make the same output
      names.push_back(folder + "c.tst");
    }
  }
  WriteSources(names);

  struct Run {
    std::vector<std::string> order;
    std::vector<std::string> results;
    std::vector<std::string> failed;
    std::map<std::string, std::string> outputs;
    int threads = 1;
  };
  const auto runWith = [&](const std::vector<std::string>& options) {
    std::filesystem::remove_all(rc.Root() / "out");
    const std::string report = (rc.Root() / "report.json").string();
    std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out", "/test_fail=f3.tst",
                                     "/summary=" + report};
    Append(args, options);
    const RcResult result = rc.Run(args);
    EXPECT_EQ(1, result.exitCode) << result.out;
    Run run;
    run.threads = SpawnedThreads(Out(result));
    run.failed = SummaryList(Out(result));
    const nlohmann::json json = nlohmann::json::parse(ReadFile(report));
    for (const nlohmann::json& file : json["files"]) {
      run.order.push_back(file["source"]);
      run.results.push_back(file["result"]);
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(rc.Root() / "out")) {
      if (entry.is_regular_file()) run.outputs[entry.path().string()] = ReadFile(entry.path());
    }
    return run;
  };
  const Run one = runWith({});
  ASSERT_EQ(names.size(), one.order.size());
  // Every folder's files before its sub-folders, the two sources of one output in listing order.
  const auto at = [&one](const std::string& name) {
    return std::find(one.order.begin(), one.order.end(), NativePath("src/" + name)) -
           one.order.begin();
  };
  EXPECT_LT(at("b/s1/deep/f4.tst"), at("b/s2/f0.tst"));
  EXPECT_LT(at("A/c.tga"), at("A/c.tst"));
  EXPECT_EQ("converted", one.results[static_cast<size_t>(at("A/c.tga"))]);
  EXPECT_EQ("failed", one.results[static_cast<size_t>(at("A/c.tst"))]);

  for (const bool balance : {false, true}) {
    SCOPED_TRACE(balance ? "balance" : "dealt");
    std::vector<std::string> options = {"/threads=3"};
    if (balance) options.push_back("/balance");
    const Run threaded = runWith(options);
    if (threaded.threads < 2) GTEST_SKIP() << "one core: no workers";
    EXPECT_EQ(one.order, threaded.order);
    EXPECT_EQ(one.results, threaded.results);
    EXPECT_EQ(one.outputs, threaded.outputs);
    // The workers' failures by worker (list position modulo the workers), each worker's in list
    // order; a source that lost its output to an earlier one may be told when the race is seen.
    std::vector<std::pair<size_t, size_t>> places;
    std::set<std::string> lost;
    for (size_t k = 0; k < one.order.size(); ++k) {
      if (one.results[k] != "failed") continue;
      if (one.order[k].find("c.tst") != std::string::npos) {
        lost.insert(one.order[k]);
      } else {
        places.emplace_back(k % static_cast<size_t>(threaded.threads), k);
      }
    }
    std::sort(places.begin(), places.end());
    std::vector<std::string> expected;
    for (const auto& place : places) expected.push_back(one.order[place.second]);
    std::vector<std::string> failed;
    std::set<std::string> failedLost;
    for (const std::string& source : threaded.failed) {
      if (lost.count(source) != 0) {
        failedLost.insert(source);
      } else {
        failed.push_back(source);
      }
    }
    EXPECT_EQ(expected, failed);
    EXPECT_EQ(lost, failedLost);
  }
}

}  // namespace
