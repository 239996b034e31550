// A run says what it did: every argument counts, passed-over files are named, typos and missing
// values are noticed, help and version answer, /wx holds under /quiet, and causes are named.
#include <cstring>
#include <map>

#include "E2eTest.h"

namespace {

const std::string kHeaderDashes(65, '-');

class HonestResultsTest : public E2eTest {
 protected:
  // The texts of the lines in `log` (a warnings or errors log) with the file of the header each
  // sits under, and the thread prefix of the line and of its header.
  struct BlockLine {
    std::string file;
    std::string headerPrefix;
    std::string prefix;
    std::string text;
  };
  static std::vector<BlockLine> BlockLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(log.substr(start, end - start));
    }
    std::vector<BlockLine> result;
    std::string file;
    std::string headerPrefix;
    bool inBlock = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i + 3 < lines.size() && lines[i + 1] == kHeaderDashes && lines[i + 2].empty()) {
        headerPrefix = lines[i];
        file = lines[i + 3].substr(headerPrefix.size());
        inBlock = true;
        i += 3;
        continue;
      }
      // A line is "<n>> " (a worker's prefix) or nothing, two blanks, the text.
      const std::string& line = lines[i];
      const size_t arrow = line.find("> ");
      const size_t prefixEnd =
          arrow != std::string::npos && arrow > 0 &&
                  line.find_first_not_of("0123456789") == arrow
              ? arrow + 2
              : 0;
      const bool wellFormed = line.compare(prefixEnd, 2, "  ") == 0;
      EXPECT_TRUE(inBlock && wellFormed) << "a line outside any block: " << line;
      if (!wellFormed) continue;
      result.push_back({file, headerPrefix, line.substr(0, prefixEnd), line.substr(prefixEnd + 2)});
    }
    return result;
  }
};

// Many failing and warning files on eight threads: every message of a file sits under a header
// naming that file, in the warnings log, in the errors log and (by thread) in rc_log.log.
TEST_F(HonestResultsTest, EveryMessageSitsUnderItsOwnFilesHeader) {
  SetUpCompileRun();
  std::vector<std::string> names;
  std::string warn, error, fail;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i) + ".tst";
    names.push_back(name);
    if (i % 2 == 0) warn += name + ",";
    if (i % 3 == 0) error += name + ",";
    if (i % 4 == 0) fail += name + ",";
  }
  WriteSources(names);

  const RcResult result = rc.Run({"src", "/p=PC", "/threads=8", "/test_warn=" + warn,
                                  "/test_error=" + error, "/test_fail=" + fail});

  ASSERT_EQ(1, result.exitCode) << result.out;
  const struct {
    const char* log;
    const char* text;  // "<text> <file>" lines name the file that logged them
    size_t expected;
  } logs[] = {{"rc_log_warnings.log", "test warning for ", 20},
              {"rc_log_errors.log", "test error for ", 14}};
  for (const auto& l : logs) {
    SCOPED_TRACE(l.log);
    size_t named = 0;
    for (const BlockLine& line : BlockLines(ReadFile(rc.BinDir() / l.log))) {
      // A block is opened by the thread whose lines it holds.
      EXPECT_EQ(line.headerPrefix, line.prefix) << line.text;
      if (line.text.rfind(l.text, 0) == 0) {
        ++named;
        EXPECT_EQ(NativePath("src/" + line.text.substr(std::strlen(l.text))), line.file);
      } else if (line.text == "failed to convert file") {
        EXPECT_NE("", line.file);
      }
    }
    EXPECT_EQ(l.expected, named);
  }
  // rc_log.log has no headers: a thread's message follows that thread's own File= line.
  std::map<std::string, std::string> fileOfThread;
  size_t checked = 0;
  for (const std::string& line : Lines(ReadFile(rc.BinDir() / "rc_log.log"))) {
    const std::string text = line.substr(0, line.size() - (line.empty() || line.back() != '\r' ? 0 : 1));
    const size_t arrow = text.find("> ");
    const std::string prefix = arrow == std::string::npos || arrow > 3 ? "" : text.substr(0, arrow + 2);
    const std::string body = text.substr(prefix.size());
    if (body.rfind("File='", 0) == 0) fileOfThread[prefix] = body.substr(6, body.size() - 7);
    for (const char* kind : {"test warning for ", "test error for "}) {
      if (body.rfind(kind, 0) != 0) continue;
      EXPECT_EQ(body.substr(std::strlen(kind)), fileOfThread[prefix]) << line;
      ++checked;
    }
  }
  EXPECT_EQ(34u, checked);
}

TEST_F(HonestResultsTest, EveryFileSpecificationCountsOnce) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "sub/c.tst"});
  rc.WriteFile("other/d.tst", "source of d\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> processed;  // relative folder and name, in order
    std::vector<std::string> outputs;    // below the root
  } cases[] = {
      {"a pattern the shell expanded", {"src/a.tst", "src/b.tst", "src/sub/c.tst"},
       {"a.tst", "b.tst", NativePath("sub/") + "c.tst"},
       {"src/a.out", "src/b.out", "src/sub/c.out"}},
      {"the same file twice", {"src/b.tst", "src/b.tst", "src/a.tst"}, {"b.tst", "a.tst"},
       {"src/a.out", "src/b.out"}},
      {"a folder and a file in it", {"src", "src/a.tst"},
       {"a.tst", "b.tst", NativePath("sub/") + "c.tst"},
       {"src/a.out", "src/b.out", "src/sub/c.out"}},
      {"a quoted pattern", {"src/*.tst"}, {"a.tst", "b.tst", NativePath("sub/") + "c.tst"},
       {"src/a.out", "src/b.out", "src/sub/c.out"}},
      {"two folders below a target root", {"src/a.tst", "other/d.tst", "/targetroot=out"},
       {NativePath("src/") + "a.tst", NativePath("other/") + "d.tst"},
       {"out/other/d.out", "out/src/a.out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"src", "other", "out"}) {
      for (const std::string& file : ListFiles(rc.Root() / folder)) {
        if (file.size() > 4 && file.substr(file.size() - 4) == ".out") {
          std::filesystem::remove(rc.Root() / folder / file);
        }
      }
    }
    std::filesystem::remove(TracePath());
    std::vector<std::string> args = c.args;
    Append(args, {"/p=PC", TraceOption()});

    const RcResult result = rc.Run(args);

    std::vector<std::string> processed;
    for (const std::string& line : Trace(" Process ")) processed.push_back(TraceField(line, "file"));
    EXPECT_EQ(Join(c.processed), Join(processed)) << result.out;
    std::vector<std::string> outputs;
    for (const std::string& file : ListFiles(rc.Root())) {
      if (file.size() > 4 && file.substr(file.size() - 4) == ".out") outputs.push_back(file);
    }
    EXPECT_EQ(Join(c.outputs), Join(outputs));
    const std::string summary =
        std::to_string(c.processed.size()) + " file" + (c.processed.size() > 1 ? "s" : "") +
        " processed.";
    EXPECT_EQ(1, CountLines(WithoutTimeText(Out(result)), Msg(summary))) << result.out;
    EXPECT_EQ(0, result.exitCode);
  }
}

TEST_F(HonestResultsTest, ASpecificationThatFindsNothingNamesWhereItLooked) {
  SetUpCompileRun();
  WriteSources({"a.tst"});

  const RcResult result = rc.Run({"src/a.tst", "src/missing.tst", "/p=PC"});

  // The rest is converted, the missing one is an error naming the path, and the status says so.
  EXPECT_EQ(1, CountLines(Out(result),
                          "E: Nothing found for src/missing.tst: looked for 'missing.tst' in the "
                          "folder src/"))
      << result.out;
  EXPECT_TRUE(std::filesystem::exists(Src("a.out")));
  EXPECT_EQ(1, result.exitCode);
}

TEST_F(HonestResultsTest, PassedOverFilesAreNamedAfterTheSummary) {
  SetUpCompileRun("[TestA]\nplatforms=1\next=tst,png\n");
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string platform;
    std::vector<std::string> lastLines;  // the end of the console output
    int exitCode;
  } cases[] = {
      {"mixed folder", {"a.png", "b.jpeg", "c.bmp", "notes.txt", "d.txt"}, "PC",
       {Msg("5 files processed."),
        Msg("Passed over 4 files that no converter handles for PC: .bmp (1), .jpeg (1), .txt (2)"),
        Msg("1 converted, 4 passed over, 0 failed")},
       0},
      {"one passed over", {"a.tst", "b.txt"}, "PC",
       {Msg("2 files processed."),
        Msg("Passed over 1 file that no converter handles for PC: .txt (1)"),
        Msg("1 converted, 1 passed over, 0 failed")},
       0},
      {"passed over before and after a handled one", {"a.txt", "b.tst", "c.md", "d.txt"}, "PC",
       {Msg("4 files processed."),
        Msg("Passed over 3 files that no converter handles for PC: .md (1), .txt (2)"),
        Msg("1 converted, 3 passed over, 0 failed")},
       0},
      {"everything handled", {"a.tst", "b.png"}, "PC",
       {Msg(""), Msg("2 files processed."), Msg("2 converted, 0 failed")}, 0},
      {"no converter for the platform", {"a.png", "b.tst", "c.png", "README"}, "PS2",
       {"E: No converter handles any of the 4 files found for PS2: (no extension) (1), .png (2), "
        ".tst (1) - nothing was converted"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Src());
    WriteSources(c.files);

    const RcResult result = rc.Run({"src", "/p=" + c.platform});

    std::vector<std::string> out = WithoutTimeText(WithoutKeyNotes(Out(result)));
    ASSERT_GE(out.size(), c.lastLines.size());
    out.erase(out.begin(), out.end() - static_cast<long>(c.lastLines.size()));
    EXPECT_EQ(Join(c.lastLines), Join(out)) << result.out;
    EXPECT_EQ(c.exitCode, result.exitCode);
  }
}

TEST_F(HonestResultsTest, TyposAndMissingValuesAreNoticed) {
  SetUpCompileRun("", "wx=1\n");
  WriteSources({"a.tst"});
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> expectedLines;
    int exitCode;
    bool converted;
  } cases[] = {
      {"a letter missing", {"/thread=4"},
       {Msg("The option /thread was not used: no part of rc knows the key 'thread' (did you "
            "mean /threads?)")},
       0, true},
      {"a letter missing on a brief console", {"/thread=4", "/brief"},
       {Msg("The option /thread was not used: no part of rc knows the key 'thread' (did you "
            "mean /threads?)")},
       0, true},
      {"a letter dropped, no value", {"/treads"},
       {Msg("The option /treads was not used: no part of rc knows the key 'treads' (did you "
            "mean /threads?)")},
       0, true},
      {"a converter's key misspelt", {"-test_fial=a.tst"},
       {Msg("The option /test_fial was not used: no part of rc knows the key 'test_fial' (did "
            "you mean /test_fail?)")},
       0, true},
      {"a space instead of =", {"/targetroot", "o3"},
       {"E: The option /targetroot needs a value: /targetroot=<value> (a space before the "
        "value makes it a filespec)"},
       1, false},
      {"an empty value", {"/presetcfg="},
       {"E: The option /presetcfg needs a value: /presetcfg=<value> (a space before the value "
        "makes it a filespec)"},
       1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Src("a.out"));
    std::vector<std::string> args = {"src/a.tst", "/p=PC"};
    Append(args, c.options);

    const RcResult result = rc.Run(args);

    for (const std::string& line : c.expectedLines) {
      EXPECT_EQ(1, CountLines(Out(result), line)) << result.out;
    }
    EXPECT_EQ(c.exitCode, result.exitCode) << result.out;
    EXPECT_EQ(c.converted, std::filesystem::exists(Src("a.out")));
  }
  // Options that were all used, or read though nobody registered them, print nothing new.
  const RcResult used = rc.Run({"src/a.tst", "/p=PC", "/refresh", "/threads=1",
                                "/test_read=Unlisted_Probe", "/Unlisted_Probe=1"});
  EXPECT_EQ(0, CountContaining(Out(used), "was not used")) << used.out;
  EXPECT_EQ(0, CountContaining(Out(used), "needs a value"));
  EXPECT_EQ(0, used.exitCode);
}

TEST_F(HonestResultsTest, HelpAndVersionAnswerWithStatusZero) {
  // Neither needs rc.ini: a fresh install can be asked what it is.
  rc.AddPlugin("ZurozidoVavidareTestA.dll");
  const std::vector<std::string> usage = UsageLines();
  for (const char* argument : {"-h", "--help", "/?", "-?"}) {
    SCOPED_TRACE(argument);
    const RcResult result = rc.Run({argument});
    const std::vector<std::string> out = Out(result);
    EXPECT_EQ(1, CountLines(out, Msg("Usage: RC filespec /p=<Platform> [/Key1=Value1] [/Key2=Value2] etc...")))
        << result.out;
    EXPECT_EQ(1, CountLines(out, Msg("/threads =N to use N threads (only supported for TIFF compilation)")));
    // The converters' keys are listed too.
    EXPECT_EQ(1, CountLines(out, Msg("/test_fail =<files> test converter: Process fails for these files")));
    EXPECT_EQ(0, CountContaining(out, "cannot find the file"));
    EXPECT_EQ(0, result.exitCode);
  }
  for (const char* argument : {"--version", "/version"}) {
    SCOPED_TRACE(argument);
    const RcResult result = rc.Run({argument, "/p=PC"});
    ASSERT_EQ(1u, Out(result).size()) << result.out;
    EXPECT_EQ(BannerLines()[0], Out(result)[0]);
    EXPECT_EQ(0, result.exitCode);
  }
}

TEST_F(HonestResultsTest, WarningsAsErrorsHoldUnderQuiet) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst"});
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string stopText;
  } cases[] = {
      {"a converter's warning", {"/test_warn=a.tst"}, "test warning for a.tst"},
      {"a converter's error", {"/test_error=b.tst"}, "test error for b.tst"},
      {"a failed file", {"/test_fail=a.tst"}, "failed to convert file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"src", "/p=PC", "/refresh", "/wx", "/quiet"};
    Append(args, c.options);

    const RcResult result = rc.Run(args);

    EXPECT_EQ(1, result.exitCode) << result.out;
    EXPECT_NE(std::string::npos, result.err.find("RC Compilation Error: " + c.stopText))
        << result.err;
    // The console stays silent after start-up: nothing of the run, no warning line.
    EXPECT_EQ(0, CountContaining(Out(result), "W: "));
    EXPECT_EQ(0, CountContaining(Out(result), "used preset configuration"));
  }
}

TEST_F(HonestResultsTest, AFolderThatCannotBeMadeNamesTheSystemsReason) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  rc.WriteFile("out", "a file where the target folder should be\n");

  const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out/sub", TraceOption()});

  const std::string reason = std::strerror(EEXIST);
  EXPECT_EQ(1, CountLines(Out(result), "E: Cannot create the folder " + NativePath("out/") + ": " + reason))
      << result.out;
  EXPECT_EQ(0, CountContaining(Out(result), ".tmp"));
  // The converter is not asked to write where it cannot.
  EXPECT_EQ(0u, Trace(" Process ").size());
  EXPECT_EQ(1, result.exitCode);
}

TEST_F(HonestResultsTest, LogFilesThatCannotBeOpenedAreSaidOnceAndTheRunGoesOn) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst"});
  // A folder in the way of each log file: no user, not even an administrator, can open it.
  for (const char* name : {"rc_log.log", "rc_log_warnings.log", "rc_log_errors.log"}) {
    std::filesystem::create_directories(rc.BinDir() / name / "in the way");
  }

  const RcResult result = rc.Run({"src", "/p=PC", "/test_warn=a.tst"});

  EXPECT_EQ(1, CountContaining(Out(result), "Cannot write the log files beside the program ("))
      << result.out;
  EXPECT_EQ(1, CountContaining(Out(result), "rc_log.log: "));
  EXPECT_EQ(1, CountContaining(Out(result), "); the run goes on without them."));
  EXPECT_TRUE(std::filesystem::exists(Src("b.out")));
  EXPECT_EQ(0, result.exitCode);
}

#ifndef _WIN32
// On a terminal a status line rewrites itself and the title shows the run's percentage; in a
// pipe there is neither.
TEST_F(HonestResultsTest, StatusLineOnATerminalOnly) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "c.tst"});
  const std::vector<std::string> args = {"src", "/p=PC", "/refresh", "/test_sleep=120",
                                         "/test_fail=c.tst"};

  const RcResult terminal = rc.RunInTerminal(args);

  EXPECT_EQ(1, terminal.exitCode) << terminal.out;
  EXPECT_NE(std::string::npos, terminal.out.find("\r[0/3] 0 converted, 0 up to date, 0 failed, "))
      << terminal.out;
  EXPECT_NE(std::string::npos, terminal.out.find("\r[3/3] 2 converted, 0 up to date, 1 failed, "))
      << terminal.out;
  EXPECT_NE(std::string::npos, terminal.out.find(NativePath("src/c.tst")));
  // The title reaches 100 % and is cleared at the end.
  EXPECT_NE(std::string::npos, terminal.out.find("\033]0;Progress: 100% "));
  EXPECT_NE(std::string::npos, terminal.out.find("\033]0;\007"));
  // Lines never split the status line: every "[n/3]" starts right after a carriage return.
  for (size_t at = terminal.out.find("[", 0); at != std::string::npos;
       at = terminal.out.find("[", at + 1)) {
    if (terminal.out.compare(at, 3, "[0/") != 0 && terminal.out.compare(at + 2, 3, "/3]") != 0) continue;
    EXPECT_EQ('\r', terminal.out[at - 1]) << terminal.out.substr(at, 40);
  }

  const RcResult pipe = rc.Run(args);
  EXPECT_EQ(std::string::npos, (pipe.out + pipe.err).find("/3]")) << pipe.out;
  EXPECT_EQ(std::string::npos, (pipe.out + pipe.err).find('\033'));
  EXPECT_EQ(std::string::npos, (pipe.out + pipe.err).find('\r'));

  // Quiet: nothing of it on the terminal either.
  std::vector<std::string> quietArgs = args;
  quietArgs.push_back("/quiet");
  const RcResult quiet = rc.RunInTerminal(quietArgs);
  EXPECT_EQ(std::string::npos, quiet.out.find("/3]")) << quiet.out;
  EXPECT_EQ(std::string::npos, quiet.out.find("\033]0;"));
}
#endif

}  // namespace
