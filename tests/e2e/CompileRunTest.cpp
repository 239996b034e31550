// A whole compile run: enumeration, outputs in mirrored folders, up-to-date skipping, the
// summary and the early ends of a run.
#include "E2eTest.h"

namespace {

const std::string kDashes(55, '-');

class CompileRunTest : public E2eTest {
 protected:
  static std::vector<std::string> LoadingLines() {
    return {Msg("Registering sub compilers (ZurozidoVavidare*.dll)"), Msg(""),
            Msg("  Loading \"ZurozidoVavidareTestA.dll\""), Msg("    Registered convertor for tst"),
            Msg("")};
  }
  static std::vector<std::string> FileBlock(const std::string& path, const std::string& file) {
    return {Msg(""), Msg(kDashes), Msg("Path='" + path + "'"), Msg("File='" + file + "'")};
  }
  std::vector<std::string> RunStart(const std::vector<std::string>& args) const {
    std::vector<std::string> lines = BannerLines();
    Append(lines, CommandLineLines(args));
    Append(lines, LoadingLines());
    return lines;
  }
};

TEST_F(CompileRunTest, FolderRunConvertsEveryFileIntoMirroredFolders) {
  SetUpCompileRun();
  WriteSources({"a.tst", "B.tst", "sub/c.tst", "sub/deeper/d.tst", "notes.txt"});
  const std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out"};

  const RcResult result = rc.Run(args);

  std::vector<std::string> expected = RunStart(args);
  expected.push_back(Msg("used preset configuration: presetcfg=presets.ini"));
  Append(expected, FileBlock("", "a.tst"));
  Append(expected, FileBlock("", "B.tst"));
  Append(expected, FileBlock("sub", "c.tst"));
  Append(expected, FileBlock(NativePath("sub/deeper"), "d.tst"));
  // notes.txt has no converter: passed over and counted, and the line after the summary says so.
  Append(expected, {Msg(""), Msg("5 files processed."),
                    Msg("Passed over 1 file that no converter handles for PC: .txt (1)"),
                    Msg("4 converted, 1 passed over, 0 failed")});
  EXPECT_EQ(Join(expected), Join(WithoutTimeText(WithoutKeyNotes(Out(result)))));
  EXPECT_EQ((std::vector<std::string>{"B.out", "a.out", "sub/c.out", "sub/deeper/d.out"}),
            ListFiles(rc.Root() / "out"));
  EXPECT_EQ("TestA\nsource of sub/c.tst\n", ReadFile(rc.Root() / "out/sub/c.out"));
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("", result.err);
}

TEST_F(CompileRunTest, OutputsGoBesideTheSourcesWithoutTargetRoot) {
  SetUpCompileRun();
  WriteSources({"a.tst", "sub/b.tst"});

  // Run from another folder with an absolute filespec: the preset is still found beside
  // the executable.
  rc.WriteFile("work/.keep", "");
  const RcResult result = rc.Run({Src().string(), "/p=PC"}, rc.Root() / "work");

  EXPECT_EQ((std::vector<std::string>{"a.out", "a.tst", "sub/b.out", "sub/b.tst"}), ListFiles(Src()));
  EXPECT_EQ(1, CountLines(Out(result), Msg("used preset configuration: presetcfg=presets.ini")));
  EXPECT_EQ(0, result.exitCode);
}

TEST_F(CompileRunTest, SingleFileAndPatternSpecifications) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "sub/c.tst", "sub/d.TST", ".hidden/e.tst"});
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> converted;
  } cases[] = {
      {{"src/sub/c.tst", "/p=PC"}, {"c.tst"}},
      {{"src/*.tst", "/p=PC"},
       {"a.tst", "b.tst", NativePath("sub/c.tst"), NativePath("sub/d.TST")}},
      {{"src/*.tst", "/p=PC", "/recursive=no"}, {"a.tst", "b.tst"}},
      {{"src/?.TST", "/p=PC", "-recursive=0"}, {"a.tst", "b.tst"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    std::filesystem::remove(TracePath());
    std::vector<std::string> args = c.args;
    args.push_back("/refresh");
    args.push_back(TraceOption());
    const RcResult result = rc.Run(args);
    std::vector<std::string> converted;
    for (const std::string& line : Trace(" Process ")) converted.push_back(TraceField(line, "file"));
    EXPECT_EQ(Join(c.converted), Join(converted)) << result.out;
    EXPECT_EQ(0, result.exitCode);
  }
}

TEST_F(CompileRunTest, SecondRunSkipsFilesThatAreUpToDate) {
  SetUpCompileRun();
  WriteSources({"a.tst", "sub/b.tst"});
  ASSERT_EQ(0, rc.Run({"src", "/p=PC", "/targetroot=out"}).exitCode);
  // A birth time cannot be set back: the outputs are made newer than their sources instead.
  const auto ageSources = [this] {
    SetLaterWriteTime(rc.Root() / "out/a.out", 10);
    SetLaterWriteTime(rc.Root() / "out/sub/b.out", 10);
  };
  ageSources();

  const std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out", TraceOption()};
  const RcResult second = rc.Run(args);

  std::vector<std::string> expected = RunStart(args);
  Append(expected, {Msg("used preset configuration: presetcfg=presets.ini"),
                    Msg("Skipping " + NativePath("src/a.tst") + ": File is up to date"),
                    Msg("Skipping " + NativePath("src/sub/b.tst") + ": File is up to date"),
                    Msg(""),
                    Msg("2 files processed."),
                    Msg("0 converted, 2 up to date, 0 failed")});
  EXPECT_EQ(Join(expected), Join(WithoutTimeText(WithoutKeyNotes(Out(second)))));
  EXPECT_EQ(2u, Trace("NameOutputFile").size());
  EXPECT_EQ(0u, Trace(" Process ").size());
  EXPECT_EQ(0, second.exitCode);

  // Any value of refresh, 0 included, converts again.
  std::filesystem::remove(TracePath());
  const RcResult refreshed = rc.Run({"src", "/p=PC", "/targetroot=out", "/refresh=0", TraceOption()});
  EXPECT_EQ(2u, Trace(" Process ").size()) << refreshed.out;
  EXPECT_EQ(0, CountContaining(Out(refreshed), "Skipping"));

  // A source that is newer than its output is converted again.
  std::filesystem::remove(TracePath());
  ageSources();
  SetLaterWriteTime(Src("a.tst"), 100);
  rc.Run({"src", "/p=PC", "/targetroot=out", TraceOption()});
  const std::vector<std::string> processed = Trace(" Process ");
  ASSERT_EQ(1u, processed.size());
  EXPECT_EQ("a.tst", TraceField(processed[0], "file"));
}

TEST_F(CompileRunTest, FailedFilesAreListedAndTheStatusIsOne) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "c.tst"});
  const struct {
    std::string fail;
    std::vector<std::string> summary;
  } cases[] = {
      {"b.tst",
       {Msg(""), Msg(""), Msg("2 of 3 files converted. Couldn't convert the following file:"),
        Msg(""), Msg("   " + NativePath("src/b.tst")), Msg(""), Msg("2 converted, 1 failed"),
        ErrorsLine()}},
      {"c.tst,A.TST",
       {Msg(""), Msg(""), Msg("1 of 3 files converted. Couldn't convert the following files:"),
        Msg(""), Msg("   " + NativePath("src/a.tst")), Msg("   " + NativePath("src/c.tst")),
        Msg(""), Msg("1 converted, 2 failed"), ErrorsLine()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out", "/refresh", "/test_fail=" + c.fail});
    const std::vector<std::string> out = WithoutTimeText(WithoutKeyNotes(Out(result)));
    const std::vector<std::string> tail(out.end() - static_cast<long>(std::min(out.size(), c.summary.size())),
                                        out.end());
    EXPECT_EQ(Join(c.summary), Join(tail));
    EXPECT_EQ(static_cast<int>(c.summary.size()) - 7, CountLines(out, "E: failed to convert file"))
        << result.out;
    EXPECT_EQ(1, result.exitCode);
  }
}

TEST_F(CompileRunTest, FailureLineFollowsTheFileItBelongsTo) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst"});

  const RcResult result = rc.Run({"src", "/p=PC", "/test_fail=a.tst"});

  const std::vector<std::string> out = WithoutKeyNotes(Out(result));
  const int file = IndexOf(out, Msg("File='a.tst'"));
  ASSERT_GE(file, 0) << result.out;
  EXPECT_EQ("E: failed to convert file", out[static_cast<size_t>(file) + 1]);
  EXPECT_FALSE(std::filesystem::exists(Src("a.out")));
  EXPECT_TRUE(std::filesystem::exists(Src("b.out")));
}

TEST_F(CompileRunTest, IgnoredFilesAreListedButLeaveTheStatusAtZero) {
  SetUpCompileRun("", "ext_tst=ignore\n");
  WriteSources({"a.tst", "b.tst"});

  const RcResult result = rc.Run({"src", "/p=PC"});

  const std::vector<std::string> out = WithoutTimeText(WithoutKeyNotes(Out(result)));
  std::vector<std::string> expected = {Msg("used preset configuration: presetcfg=presets.ini"),
                                       Msg("Ignoring " + NativePath("src/a.tst")),
                                       Msg("Ignoring " + NativePath("src/b.tst")),
                                       Msg(""), Msg(""),
                                       Msg("0 of 2 files converted. Couldn't convert the following files:"),
                                       Msg(""), Msg("   " + NativePath("src/a.tst")),
                                       Msg("   " + NativePath("src/b.tst")), Msg(""),
                                       Msg("0 converted, 2 ignored, 0 failed")};
  EXPECT_EQ(Join(expected), Join(From(out, expected[0])));
  EXPECT_EQ(0, result.exitCode);
  EXPECT_FALSE(std::filesystem::exists(Src("a.out")));

  // The rule value is compared case-sensitively: IGNORE converts.
  rc.WriteIni("[Common]\npresetcfg=presets.ini\next_tst=IGNORE\n");
  const RcResult converted = rc.Run({"src", "/p=PC"});
  EXPECT_TRUE(std::filesystem::exists(Src("a.out")));
  EXPECT_EQ(1, CountLines(WithoutTimeText(Out(converted)), Msg("2 files processed.")));

  // An ignored file next to a failed one: the failure sets the status.
  rc.WriteIni("[Common]\npresetcfg=presets.ini\n");
  WriteSources({"c.tga"});
  rc.AddPlugin("ZurozidoVavidareTestA.dll");
  WritePluginIni("[TestA]\next=tst,tga\n");
  const RcResult mixed = rc.Run({"src", "/p=PC", "/refresh", "/ext_tga=ignore", "/test_fail=a.tst"});
  EXPECT_EQ(1, CountLines(Out(mixed), Msg("Ignoring " + NativePath("src/c.tga")))) << mixed.out;
  EXPECT_EQ(1, mixed.exitCode);
}

TEST_F(CompileRunTest, RunWithoutPresetConfigurationEndsEarly) {
  rc.WriteIni("[Common]\n");
  rc.AddPlugin("ZurozidoVavidareTestA.dll");
  WriteSources({"a.tst"});
  // Reports of an earlier run are deleted at the start of every run.
  for (const char* old : {"rc_stats_filedependencies.log", "rc_stats_presetusage.log",
                          "rc_stats_filesizes_xls.log", "rc_log.log"}) {
    rc.WriteFile(rc.BinDir() / old, "old\n");
  }
  const std::vector<std::string> args = {"src", "/p=PC"};

  const RcResult result = rc.Run(args);

  const std::string message = "No preset configuration defined (e.g. presetcfg=rc_presets_pc.ini)";
  std::vector<std::string> expected = RunStart(args);
  expected.push_back(Msg(message));
  EXPECT_EQ(Join(expected), result.out);
  EXPECT_NE(std::string::npos, result.err.find(message)) << result.err;
  EXPECT_NE(std::string::npos, result.err.find("ZurozidoVavidare Error")) << result.err;
  EXPECT_EQ(1, result.exitCode);
  EXPECT_FALSE(std::filesystem::exists(Src("a.out")));
  EXPECT_EQ((std::vector<std::string>{"ZurozidoVavidareTestA.dll", kRcExecutable, "rc.ini",
                                      "rc_log.log", "rc_log_errors.log", "rc_log_warnings.log"}),
            ListFiles(rc.BinDir()));
  EXPECT_EQ(message + "\r\n", ReadFile(rc.BinDir() / "rc_log.log"));
}

TEST_F(CompileRunTest, UnreadablePresetConfigurationEndsEarly) {
  rc.AddPlugin("ZurozidoVavidareTestA.dll");
  WriteSources({"a.tst"});
  const std::string absolute = rc.WriteFile("elsewhere/presets.ini", "[Normal]\n").string();
  // The value is always taken relative to the executable's folder.
  for (const std::string& preset : {std::string("missing.ini"), absolute}) {
    SCOPED_TRACE(preset);
    rc.WriteIni("[Common]\npresetcfg=" + preset + "\n");
    const RcResult result = rc.Run({"src", "/p=PC"});
    const std::string message = "Failed to read preset configuration " + preset + ", exiting...";
    const std::vector<std::string> out = Out(result);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(Msg(message), out[out.size() - 2]);
    // Then the path actually tried and the system's reason.
    EXPECT_EQ(Msg("The preset file " + (rc.BinDir() / "").string() + preset +
                  " cannot be read: No such file or directory"),
              out.back());
    EXPECT_NE(std::string::npos, result.err.find(message)) << result.err;
    EXPECT_EQ(1, result.exitCode);
    EXPECT_FALSE(std::filesystem::exists(Src("a.out")));
  }
}

TEST_F(CompileRunTest, SpecificationThatMatchesNothingEndsWithAnError) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  // The line before the error names where the filespec was looked for.
  const std::string root = rc.Root().string();
  const struct {
    std::vector<std::string> args;
    std::string lookedFor;
  } cases[] = {
      {{"src/*.zzz", "/p=PC"}, "Nothing found for src/*.zzz: looked for '*.zzz' in the folder src/"},
      {{"/p=PC"}, "No filespec given: nothing to look for in " + root},
      {{"nowhere/x.tst", "/p=PC"},
       "Nothing found for nowhere/x.tst: looked for 'x.tst' in the folder (which does not exist) "
       "nowhere/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RcResult result = rc.Run(c.args);
    std::vector<std::string> expected = RunStart(c.args);
    Append(expected, {Msg("used preset configuration: presetcfg=presets.ini"), Msg(""),
                      Msg("Scanning drectory ..."), Msg(""), Msg(c.lookedFor),
                      "E: The system cannot find the file specified, 0 file(s) converted"});
    EXPECT_EQ(Join(expected), Join(WithoutKeyNotes(Out(result))));
    EXPECT_EQ(1, result.exitCode);
  }
}

TEST_F(CompileRunTest, LongRunsShowTheirTimeInTheSummary) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst"});
  WriteSources({"one/x.tst"});

  const RcResult slow = rc.Run({"src", "/p=PC", "/test_sleep=350", "/recursive=0"});
  const std::vector<std::string> out = Out(slow);
  ASSERT_GE(out.size(), 2u);
  EXPECT_TRUE(HasTimeText(out[out.size() - 2])) << out[out.size() - 2];
  EXPECT_EQ(Msg("2 files processed."), WithoutTimeText(out[out.size() - 2]));
  EXPECT_EQ(Msg("2 converted, 0 failed"), out.back());

  const RcResult single = rc.Run({"src/one/x.tst", "/p=PC", "/refresh"});
  const std::vector<std::string> singleOut = Out(single);
  ASSERT_GE(singleOut.size(), 2u);
  EXPECT_EQ(Msg("1 file processed."), WithoutTimeText(singleOut[singleOut.size() - 2]));
}

TEST_F(CompileRunTest, CopyRuleCopiesIntoTheTargetFolders) {
  SetUpCompileRun("", "ext_tst=copy\n");
  WriteSources({"a.tst", "sub/b.tst"});

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out"});

  const std::vector<std::string> out = WithoutKeyNotes(Out(result));
  const std::string copyA = NativePath("src/a.tst") + " to " + NativePath("out/a.tst");
  EXPECT_EQ(1, CountLines(out, Msg("Copying " + copyA))) << result.out;
  EXPECT_EQ(1, CountLines(out, Msg("Copying " + NativePath("src/sub/b.tst") + " to " +
                                   NativePath("out/sub/b.tst"))));
  EXPECT_EQ((std::vector<std::string>{"a.tst", "sub/b.tst"}), ListFiles(rc.Root() / "out"));
  EXPECT_EQ("source of sub/b.tst\n", ReadFile(rc.Root() / "out/sub/b.tst"));
  EXPECT_EQ(0, CountContaining(out, "Path="));
  EXPECT_EQ(0, result.exitCode);

  // Onto itself: nothing to do and nothing said.
  const RcResult same = rc.Run({"src", "/p=PC"});
  EXPECT_EQ(0, CountContaining(Out(same), "Copying")) << same.out;
  const std::vector<std::string> sameOut = Out(same);
  ASSERT_GE(sameOut.size(), 2u);
  EXPECT_EQ(Msg("2 files processed."), WithoutTimeText(sameOut[sameOut.size() - 2]));
  EXPECT_EQ(Msg("0 converted, 2 copied, 0 failed"), sameOut.back());

  // A copy that fails names both paths and counts as not converted.
  std::filesystem::remove(rc.Root() / "out/a.tst");
  std::filesystem::create_directories(rc.Root() / "out/a.tst");
  const RcResult failed = rc.Run({"src", "/p=PC", "/targetroot=out"});
  const std::vector<std::string> failedOut = Out(failed);
  int errors = 0;
  for (const std::string& line : failedOut) {
    if (line.rfind("E: ", 0) == 0 && line.find(copyA) != std::string::npos) {
      ++errors;
    }
  }
  EXPECT_EQ(1, errors) << failed.out;
  EXPECT_EQ(1, CountLines(failedOut, Msg("   " + NativePath("src/a.tst"))));
  EXPECT_EQ(1, failed.exitCode);
}

TEST_F(CompileRunTest, CopyOntoTheSourceUnderAnotherSpellingIsAlreadyDone) {
  SetUpCompileRun("", "ext_tst=copy\n");
  WriteSources({"a.tst"});

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=./src"});

  EXPECT_EQ(0, result.exitCode) << result.out;
  EXPECT_EQ(0, CountContaining(Out(result), "E: ")) << result.out;
  const std::vector<std::string> out = Out(result);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(Msg("1 file processed."), WithoutTimeText(out[out.size() - 2]));
  EXPECT_EQ(Msg("0 converted, 1 copied, 0 failed"), out.back());
  EXPECT_EQ("source of a.tst\n", ReadFile(Src("a.tst")));
}

TEST_F(CompileRunTest, RuleKeysShapeWhatTheConverterGets) {
  SetUpCompileRun();
  WriteSources({"x.dat", "sub/y.tst"});
  const struct {
    std::string name;
    std::vector<std::string> options;
    std::vector<std::string> outputs;  // below the run's folder
    std::string extension;             // as the converter sees it
  } cases[] = {
      {"master folder", {"src", "/masterfolder=master", "/targetroot=out"},
       {"master/out/sub/y.out"}, "tst"},
      {"master folder with separator", {"src", "/MasterFolder=master/", "/targetroot=out"},
       {"master/out/sub/y.out"}, "tst"},
      {"extension overridden", {"src/x.dat", "/overwriteextension=TST"}, {"src/x.out"}, "tst"},
      {"file name overridden", {"src/sub/y.tst", "/overwritefilename=renamed.tst"},
       {"src/sub/renamed.out"}, "tst"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(TracePath());
    std::vector<std::string> args = c.options;
    Append(args, {"/p=PC", "/refresh", TraceOption()});
    const RcResult result = rc.Run(args);
    for (const std::string& output : c.outputs) {
      EXPECT_TRUE(std::filesystem::exists(rc.Root() / output)) << output << "\n" << result.out;
    }
    const std::vector<std::string> named = Trace("NameOutputFile");
    ASSERT_EQ(1u, named.size()) << result.out;
    EXPECT_EQ(c.extension, TraceField(named[0], "ext"));
    EXPECT_EQ(0, result.exitCode);
  }
}

}  // namespace
