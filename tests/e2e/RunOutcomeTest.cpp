// What a run tells of its outcome beyond the summary: failures under /quiet, rules that do not
// apply, causes of what could not be made or written, and the dry run that changes nothing.
#include <chrono>
#include <map>

#include "E2eTest.h"

namespace {

namespace fs = std::filesystem;

class RunOutcomeTest : public E2eTest {};

TEST_F(RunOutcomeTest, QuietRunTellsItsFailuresWithTheirFirstErrorsOnStandardError) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "c.tst"});

  const RcResult result = rc.Run({"src", "/p=PC", "/quiet", "/test_fail=b.tst,c.tst",
                                  "/test_error=b.tst"});

  EXPECT_EQ(1, result.exitCode);
  EXPECT_EQ(0, CountContaining(Out(result), "failed")) << result.out;
  const std::vector<std::string> err = Lines(result.err);
  const int head = IndexOf(err, "Couldn't convert the following files:");
  ASSERT_NE(-1, head) << result.err;
  ASSERT_LT(static_cast<size_t>(head + 2), err.size());
  EXPECT_EQ("   " + NativePath("src/b.tst") + ": test error for b.tst", err[head + 1]);
  EXPECT_EQ("   " + NativePath("src/c.tst") + ": failed to convert file", err[head + 2]);

  // A quiet run that converts everything stays silent.
  const RcResult clean = rc.Run({"src", "/p=PC", "/quiet", "/refresh"});
  EXPECT_EQ(0, clean.exitCode);
  EXPECT_EQ(-1, IndexOf(Lines(clean.err), "Couldn't convert the following file:"));
  EXPECT_EQ(-1, IndexOf(Lines(clean.err), "Couldn't convert the following files:"));
}

TEST_F(RunOutcomeTest, AnExtensionRuleThatIsNeitherIgnoreNorCopyIsAWarningNamingItsLine) {
  SetUpCompileRun("", "ext_tst=copy ; deliver as is\next_tga=ignore\n");
  WriteSources({"a.tst"});

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out"});

  const std::string warning = "W: " + (rc.BinDir() / "rc.ini").string() +
                              " line 3: the rule ext_tst=copy ; deliver as is is neither ignore "
                              "nor copy and does not apply (its files are converted); a comment "
                              "must stand on its own line";
  EXPECT_EQ(1, CountLines(Out(result), warning)) << result.out;
  EXPECT_EQ(1, CountContaining(Out(result), "W: ")) << result.out;  // ext_tga's rule applies
  EXPECT_EQ(0, result.exitCode);
  EXPECT_TRUE(fs::exists(rc.Root() / "out/a.out"));
}

TEST_F(RunOutcomeTest, AnOutputFolderThatCannotBeMadeIsOneErrorAndItsFilesReferToIt) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "sub/c.tst", "sub/d.tst", "other/e.tst"});
  rc.WriteFile("out", "a file where the target root should be\n");

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out"});

  const std::vector<std::string> out = Out(result);
  EXPECT_EQ(1, CountContaining(out, "E: Cannot create the folder ")) << result.out;
  EXPECT_EQ(5, CountLines(out, "E: failed to convert file")) << result.out;
  EXPECT_EQ(4, CountContaining(out, "could not be made (said above)")) << result.out;
  EXPECT_EQ(1, result.exitCode);
}

TEST_F(RunOutcomeTest, ASummaryThatCannotBeWrittenNamesThePathAndTheReason) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  fs::create_directories(rc.Root() / "report.json");

  const RcResult result = rc.Run({"src", "/p=PC", "/summary=report.json"});

  const std::string head = Msg("The summary " + (rc.Root() / "report.json").string() +
                               " cannot be written: ");
  int lines = 0;
  for (const std::string& line : Out(result)) {
    if (line.rfind(head, 0) == 0 && line.size() > head.size()) ++lines;
  }
  EXPECT_EQ(1, lines) << result.out;
  EXPECT_EQ(1, result.exitCode);
}

// Two sources naming one output: the one first in the run's order keeps it whatever the thread
// count; the other fails with one error naming both and the output. On two threads the later
// source claims the output first (the earlier one's worker is busy with a slow file), so the
// earlier one takes it over once the workers are done.
TEST_F(RunOutcomeTest, WhenSourcesCollideTheFirstInTheRunKeepsTheOutputOnAnyThreads) {
  SetUpCompileRun("[TestA]\next=tst,tga\n");
  WriteSources({"a0.tst", "a1.tst", "b.tga", "b.tst", "c.tga", "c.tst"});
  const std::string error = "E: " + NativePath("src/b.tga") + " and " + NativePath("src/b.tst") +
                            " would both write " + NativePath("out/b.out") + "; " +
                            NativePath("src/b.tst") + " is not converted";
  std::map<std::string, std::string> firstOutputs;
  for (const char* threads : {"/threads=1", "/threads=2", "/threads=15", "/threads=2"}) {
    SCOPED_TRACE(threads);
    fs::remove_all(rc.Root() / "out");
    const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out", threads,
                                    "/test_heavy=a0.tst", "/test_heavy_sleep=300"});
    if (RanOnOneCore(result)) continue;

    EXPECT_EQ(1, result.exitCode) << result.out;
    const std::vector<std::string> out = Out(result);
    EXPECT_EQ(1, CountContaining(out, error.substr(error.find(' ') + 1))) << result.out;
    EXPECT_EQ(2, CountContaining(out, " would both write ")) << result.out;
    EXPECT_EQ(1, CountLines(out, Msg("4 converted, 2 failed"))) << result.out;
    EXPECT_EQ("TestA\nsource of b.tga\n", ReadFile(rc.Root() / "out/b.out"));
    EXPECT_EQ("TestA\nsource of c.tga\n", ReadFile(rc.Root() / "out/c.out"));
    std::map<std::string, std::string> outputs;
    for (const std::string& name : ListFiles(rc.Root() / "out")) {
      outputs[name] = ReadFile(rc.Root() / "out" / name);
    }
    if (firstOutputs.empty()) firstOutputs = outputs;
    EXPECT_EQ(firstOutputs, outputs);
  }
}

// Every file below the folders `names` of `root` with its bytes and last-write time.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const char* folder : {"src", "out", "cache"}) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string name = fs::relative(entry.path(), root).generic_string();
      if (!entry.is_regular_file()) {
        files[name] = "(folder)";
        continue;
      }
      const auto time = entry.last_write_time().time_since_epoch().count();
      files[name] = std::to_string(time) + " " + ReadFile(entry.path());
    }
  }
  return files;
}

// /n lists what a run would convert and why, and changes nothing: no output, copy, folder,
// deletion, record entry or cache entry; with /clean it converts nothing either.
TEST_F(RunOutcomeTest, TheDryRunListsWhatWouldBeConvertedAndLeavesTheTreeAsItWas) {
  SetUpCompileRun("[TestA]\next=tst,dds\n", "ext_dds=copy\n");
  WriteSources({"a.tst", "b.tst", "c.tst", "sub/d.tst", "e.dds"});
  const std::string b = "Would convert " + NativePath("src/b.tst") + ": ";
  const std::string c = "Would convert " + NativePath("src/c.tst") + ": output missing";
  const std::string d = "Would convert " + NativePath("src/sub/d.tst") + ": output missing";
  const std::string copy =
      "Would copy " + NativePath("src/e.dds") + " to " + NativePath("out/e.dds");
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string whyB;
  } cases[] = {
      {"timestamps", {}, "source newer than output"},
      {"record", {"/record=1"}, ""},
      {"record with clean", {"/record=1", "/clean"}, ""},
      {"cache", {"/cache=" + (rc.Root() / "cache").string()}, "source newer than output"},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    fs::remove_all(rc.Root() / "out");
    fs::remove_all(rc.Root() / "cache");
    std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out"};
    Append(args, run.options);
    WriteSources({"b.tst"});
    ASSERT_EQ(0, rc.Run(args).exitCode);
    // b.tst changes, c.tst's output and the copy are gone, sub/ of the outputs too.
    for (const char* output : {"out/a.out", "out/b.out"}) SetLaterWriteTime(rc.Root() / output, 100);
    WriteTextFile(Src("b.tst"), "changed source of b.tst\n");
    SetLaterWriteTime(Src("b.tst"), 200);
    fs::remove(rc.Root() / "out/c.out");
    fs::remove(rc.Root() / "out/e.dds");
    fs::remove_all(rc.Root() / "out/sub");
    const auto before = Snapshot(rc.Root());

    std::vector<std::string> dry = args;
    dry.push_back("/n");
    const RcResult result = rc.Run(dry);

    EXPECT_EQ(0, result.exitCode) << result.out;
    EXPECT_EQ(before, Snapshot(rc.Root()));
    const std::vector<std::string> out = Out(result);
    for (const std::string& line : {c, d, copy}) EXPECT_EQ(1, CountLines(out, Msg(line))) << line;
    EXPECT_EQ(1, CountContaining(out, Msg(b + run.whyB))) << result.out;
    EXPECT_EQ(0, CountContaining(out, "Path=")) << result.out;
    EXPECT_EQ(1, CountContaining(out, "Skipping " + NativePath("src/a.tst"))) << result.out;
  }
}

}  // namespace
