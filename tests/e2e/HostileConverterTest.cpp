// A converter that misuses the host: null texts, no output name, no compile object, releasing
// every converter in the middle of the run. Each fault is one error naming the converter and
// the file, and the run goes on with the other files.
#include "E2eTest.h"

namespace fs = std::filesystem;

namespace {

class HostileConverterTest : public E2eTest {};

// The arguments with `extra` appended when it is not empty.
std::vector<std::string> With(std::vector<std::string> args, const std::string& extra) {
  if (!extra.empty()) args.push_back(extra);
  return args;
}

TEST_F(HostileConverterTest, NullTextsAreOneErrorPerFileAndCallAndTheRunGoesOn) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst"});
  const struct {
    std::string call;
    std::string error;
  } cases[] = {
      {"configkey", "SetConfigKey was given a null key text; the call is ignored"},
      {"configvalue", "SetConfigKey was given a null value text; the call is ignored"},
      {"dependency", "AddDependency was given a null file name; the dependency is dropped"},
      {"entry", "AddStatisticsEntry was given a null text; the entry is dropped"},
      {"filesize", "AddFileSizeStatistics was given a null output path; the record is dropped"},
      {"filesizecontext", "AddFileSizeStatistics was given no context; the record is dropped"},
      {"getkey", "GetKeyValue was given a null key text; nothing is read"},
      {"haskey", "GetKeyValue was given a null key text; nothing is read"},
      {"getsum", "GetSum was given a null key text; the sum is 0"},
      {"copyconfig", "CopyConfig was given no source; nothing is copied"},
      {"logline", "LogLine was given a null text; the line is dropped"},
      {"logformat", "the log was given a null format text; the message is dropped"},
      {"registerkey", "RegisterKey was given a null key text; the call is ignored"},
      {"registerconvertor", "RegisterConvertor was given no convertor; the call is ignored"},
      {"openfile", "OpenFile was given a null text; no file is opened"},
      {"createdirectory", "CreateDirectoryPath was given a null folder; nothing is created"},
      {"cfgload", "ICfgFile::Load was given a null file name; nothing is loaded"},
      {"createdcfgload", "ICfgFile::Load was given a null file name; nothing is loaded"},
      {"cfgsetkey", "ICfgFile::SetKeyValue was given a null text; the call is ignored"},
      {"cfgremovekey", "ICfgFile::RemoveKey was given a null text; the call is ignored"},
      {"cfgcopysection", "ICfgFile::CopySectionKeysToConfig was given a null section name; "
                         "nothing is copied"},
      {"cfgcopysink", "ICfgFile::CopySectionKeysToConfig was given no sink; nothing is copied"},
      {"cfgfindsection", "ICfgFile::FindSection was given a null section name; the unnamed "
                         "section is given"},
      {"presetfindsection", "ICfgFile::FindSection was given a null section name; the unnamed "
                            "section is given"},
  };
  for (const auto& c : cases) {
    for (const char* statistics : {"", "/statistics"}) {
      SCOPED_TRACE(c.call + " " + statistics);
      std::filesystem::remove_all(rc.Root() / "out");
      // The converter makes every call twice per file: the error still comes once per file.
      const RcResult result = rc.Run(With({"src", "/p=PC", "/targetroot=out",
                                           "/test_null=" + c.call, "/test_null_twice=1"},
                                          statistics));
      const std::vector<std::string> out = Out(result);
      for (const char* file : {"a.tst", "b.tst"}) {
        const std::string line =
            "E: convertor for tst: " + c.error + " (" + NativePath(std::string("src/") + file) + ")";
        EXPECT_EQ(1, CountLines(out, line)) << result.out;
      }
      EXPECT_EQ(2, CountContaining(out, c.error));
      EXPECT_EQ((std::vector<std::string>{"a.out", "b.out"}), ListFiles(rc.Root() / "out"));
      EXPECT_EQ(0, result.exitCode);
    }
  }
}

// Faults while a plug-in registers, before any converter exists to be named: the error names the
// plug-in file, the faulty registration is dropped, and the run goes on with what registered.
TEST_F(HostileConverterTest, FaultyRegistrationsAreOneErrorNamingThePlugin) {
  const struct {
    std::string ini;
    std::string error;
    bool registered;  // the converter still converts a.tst
  } cases[] = {
      {"nullconvertor=1", "RegisterConvertor was given no convertor; the call is ignored", true},
      {"nullkey=1", "RegisterKey was given a null key text; the call is ignored", true},
      {"numext=2000000000",
       "GetNumExt returned 2000000000, more than 1024; the convertor is not registered", false},
      {"numplatforms=2000000000",
       "GetNumPlatforms returned 2000000000, more than 1024; the convertor is not registered",
       false},
      {"numext=1025", "GetNumExt returned 1025, more than 1024; the convertor is not registered",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    SetUpCompileRun("[TestA]\n" + c.ini + "\ntrace=" + TracePath() + "\n");
    WriteSources({"a.tst"});
    std::filesystem::remove(TracePath());
    std::filesystem::remove_all(rc.Root() / "out");
    const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out"});
    const std::vector<std::string> out = Out(result);
    EXPECT_EQ(1, CountLines(out, "E: ZurozidoVavidareTestA.dll: " + c.error)) << result.out;
    EXPECT_EQ(c.registered, std::filesystem::exists(rc.Root() / "out/a.out"));
    EXPECT_EQ(c.registered ? 1 : 0, CountContaining(out, "    Registered convertor for tst"));
    if (!c.registered) {
      // Refused, yet owned: released once at the end like every other converter.
      EXPECT_EQ(1u, Trace("TestA Release count=1").size());
    }
  }
}

// A converter naming as many extensions and platforms as the limit allows registers.
TEST_F(HostileConverterTest, ACountAtTheLimitRegisters) {
  SetUpCompileRun("[TestA]\nnumext=1024\nnumplatforms=1024\n");
  WriteSources({"a.tst"});
  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out"});
  EXPECT_EQ(0, CountContaining(Out(result), "E: ")) << result.out;
  EXPECT_TRUE(std::filesystem::exists(rc.Root() / "out/a.out"));
  EXPECT_EQ(0, result.exitCode);
}

TEST_F(HostileConverterTest, NoOutputNameFailsThatFileOnly) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst"});
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const RcResult result =
        rc.Run({"src", "/p=PC", "/targetroot=out", "/test_no_output_name=a.tst"});
    const std::vector<std::string> out = Out(result);
    EXPECT_EQ(1, CountLines(out, "E: convertor for tst: NameOutputFile gave no output file name; "
                                 "the file is not converted (" + NativePath("src/a.tst") + ")"))
        << result.out;
    // Never "up to date": the output folder itself is no output.
    EXPECT_EQ(0, CountContaining(out, "a.tst: File is up to date"));
    EXPECT_EQ(1, CountLines(out, Msg("   " + NativePath("src/a.tst"))));
    EXPECT_EQ((std::vector<std::string>{"b.out"}), ListFiles(rc.Root() / "out"));
    EXPECT_EQ(1, result.exitCode);
  }
}

TEST_F(HostileConverterTest, ConvertorsReleasedDuringTheRunLiveUntilItEnds) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "c.tst", "d.tst"});
  for (const char* threads : {"", "/threads=2"}) {
    SCOPED_TRACE(threads);
    std::filesystem::remove_all(rc.Root() / "out");
    std::filesystem::remove(TracePath());
    const RcResult result = rc.Run(
        With({"src", "/p=PC", "/targetroot=out", "/test_unregister=a.tst", TraceOption()}, threads));
    EXPECT_EQ(1, CountContaining(Out(result), "  UnregisterConvertors was called during the run: "
                                              "the convertors are released when the run ends"))
        << result.out;
    EXPECT_EQ(0u, Trace("AfterRelease").size());
    const std::vector<std::string> all = Trace();
    const std::vector<std::string> released = Trace("TestA Release ");
    ASSERT_EQ(1u, released.size());
    EXPECT_EQ(released[0], all.back()) << "the release is the last call";
    EXPECT_EQ((std::vector<std::string>{"a.out", "b.out", "c.out", "d.out"}),
              ListFiles(rc.Root() / "out"));
    EXPECT_EQ(0, result.exitCode);
  }
}

TEST_F(HostileConverterTest, MissingCompileObjectsFailOnlyTheFilesNoObjectCanTake) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "c.tst"});
  const std::string error = "E: convertor for tst: CreateCompiler returned no compile object";
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
    int status;
    bool needsWorkers;
  } cases[] = {
      {"single thread, refused", {"/test_no_compiler=1"}, {}, 1, false},
      {"one worker refused", {"/threads=2", "/test_no_compiler=1"},
       {"a.out", "b.out", "c.out"}, 0, true},
      {"every object refused", {"/threads=2", "/test_no_compiler=1,2,3"}, {}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(rc.Root() / "out");
    std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RcResult result = rc.Run(args);
    if (c.needsWorkers && RanOnOneCore(result)) continue;
    EXPECT_EQ(1, CountLines(Out(result), error)) << result.out;
    EXPECT_EQ(c.outputs, ListFiles(rc.Root() / "out"));
    EXPECT_EQ(c.status, result.exitCode);
  }
}

}  // namespace

namespace {

class ChangingSourceTest : public E2eTest {};

TEST_F(ChangingSourceTest, ASourceEditedDuringItsConversionIsConvertedAgainByTheNextRun) {
  SetUpCompileRun();
  const struct {
    const char* edit;
    const char* expectedSourceEnd;
  } cases[] = {
      {"/test_append_source=a.tst", "edited\n"},
      {"/test_rewrite_source=a.tst", "source of a.tst\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    std::filesystem::remove_all(rc.Root() / "out");
    std::filesystem::remove_all(Src());
    WriteSources({"a.tst", "b.tst"});
    const std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out"};
    std::vector<std::string> editing = args;
    editing.push_back(c.edit);

    const RcResult first = rc.Run(editing);
    EXPECT_EQ(1, CountLines(Out(first), "E: " + NativePath("src/a.tst") +
                                            " changed while it was converted; it is converted "
                                            "again by the next run"))
        << first.out;
    // The file is not converted: its output holds the old content.
    EXPECT_EQ(1, first.exitCode);
    EXPECT_EQ(1, CountLines(Out(first), Msg("   " + NativePath("src/a.tst"))));
    EXPECT_EQ(0, CountContaining(Out(first), "b.tst changed"));
    const std::string source = ReadFile(Src("a.tst"));
    EXPECT_EQ(source.substr(source.size() - std::string(c.expectedSourceEnd).size()),
              c.expectedSourceEnd);

    // The next run converts a.tst again (its output shows the edited source); b.tst, whose
    // output is dated on as a later run would see it, is up to date.
    SetLaterWriteTime(rc.Root() / "out/b.out", 100);
    const RcResult second = rc.Run(args);
    const std::vector<std::string> out = Out(second);
    EXPECT_EQ(0, CountContaining(out, "a.tst: File is up to date")) << second.out;
    EXPECT_EQ(1, CountContaining(out, "b.tst: File is up to date"));
    EXPECT_EQ("TestA\n" + source, ReadFile(rc.Root() / "out/a.out"));
    EXPECT_EQ(0, CountContaining(out, "changed while it was converted"));

    SetLaterWriteTime(rc.Root() / "out/a.out", 100);
    const RcResult third = rc.Run(args);
    EXPECT_EQ(1, CountContaining(Out(third), "a.tst: File is up to date")) << third.out;
  }
}

}  // namespace

namespace {

class OutputPlacementTest : public E2eTest {};

TEST_F(OutputPlacementTest, TwoSourcesWritingOneOutputAreAnErrorNamingBoth) {
  // Two converters give the same output name: grey.png and grey.jpg both write grey.out.
  SetUpCompileRun("[TestA]\nconvertors=2\next=png\n[TestA.1]\next=jpg\n");
  WriteSources({"grey.png", "grey.jpg", "other.png"});
  for (const char* threads : {"", "/threads=3"}) {
    SCOPED_TRACE(threads);
    std::filesystem::remove_all(rc.Root() / "out");
    std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out"};
    if (threads[0] != '\0') args.push_back(threads);
    const RcResult result = rc.Run(args);
    const std::vector<std::string> out = Out(result);
    // The listing order puts grey.jpg (and its converter's group) first; the error names both.
    const std::string one = NativePath("src/grey.jpg");
    const std::string two = NativePath("src/grey.png");
    const std::string tail = " would both write " + NativePath("out/grey.out") + "; ";
    EXPECT_EQ(1, CountContaining(out, "E: " + one + " and " + two + tail + two +
                                          " is not converted"))
        << result.out;
    EXPECT_EQ((std::vector<std::string>{"grey.out", "other.out"}), ListFiles(rc.Root() / "out"));
    EXPECT_EQ(1, CountLines(out, Msg("   " + two)));
    EXPECT_EQ(1, result.exitCode);
  }
}

TEST_F(OutputPlacementTest, OverwriteFileNameCannotLeaveTheTargetRoot) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  const struct {
    std::string name;
    bool allowed;
    std::string output;  // below the test's root
  } cases[] = {
      {"renamed.tst", true, "out/renamed.out"},
      {"../escaped.tst", false, "escaped.out"},
      {"../../far.tst", false, "far.out"},
      {"deeper/../../escaped.tst", false, "escaped.out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(rc.Root() / "out");
    const RcResult result =
        rc.Run({"src", "/p=PC", "/targetroot=out", "/overwritefilename=" + c.name});
    EXPECT_EQ(c.allowed, std::filesystem::exists(rc.Root() / c.output)) << result.out;
    EXPECT_EQ(c.allowed ? 0 : 1,
              CountContaining(Out(result), "would lie outside the target root"));
    EXPECT_EQ(c.allowed ? 0 : 1, result.exitCode);
  }
}

}  // namespace

namespace {

class ChangingSourceRecordTest : public E2eTest {};

// With a build record or a cache the up-to-date test is theirs, not the timestamps': the next
// run still converts the edited source again.
TEST_F(ChangingSourceRecordTest, ABuildRecordOrCacheKeepsNothingOfAConversionWhoseSourceChanged) {
  SetUpCompileRun();
  for (const std::string& option : {std::string("/record=1"),
                                    "/cache=" + (rc.Root() / "cache").string()}) {
    SCOPED_TRACE(option);
    fs::remove_all(rc.Root() / "out");
    fs::remove_all(Src());
    WriteSources({"a.tst"});
    const std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out", option};
    std::vector<std::string> editing = args;
    editing.push_back("/test_append_source=a.tst");

    const RcResult first = rc.Run(editing);
    EXPECT_EQ(1, CountContaining(Out(first), "changed while it was converted")) << first.out;
    const std::string source = ReadFile(Src("a.tst"));

    const RcResult second = rc.Run(args);
    EXPECT_EQ(0, CountContaining(Out(second), "a.tst: File is up to date")) << second.out;
    EXPECT_EQ("TestA\n" + source, ReadFile(rc.Root() / "out/a.out"));
  }
}

}  // namespace
