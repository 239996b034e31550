// The three log files beside the executable, quiet mode, and the warnings-as-errors stop.
#include "E2eTest.h"

namespace {

const std::string kHeaderDashes(65, '-');

class LogFilesTest : public E2eTest {
 protected:
  // What rc_log.log must hold for console lines from `first` on: the text without the console
  // prefix ("  ", "W: ", "E: "), each line ended by CR LF.
  static std::string MainLogFrom(const std::vector<std::string>& out, const std::string& first) {
    std::string log;
    for (const std::string& line : From(out, first)) log += line.substr(line.rfind("  ", 0) == 0 ? 2 : 3) + "\r\n";
    return log;
  }
  static std::string Block(const std::string& file, const std::vector<std::string>& texts) {
    std::string block = "\r\n" + kHeaderDashes + "\r\n\r\n" + file + "\r\n";
    for (const std::string& text : texts) block += "  " + text + "\r\n";
    return block;
  }
};

TEST_F(LogFilesTest, RunWritesTheThreeLogFilesWithHeaderBlocks) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "c.tst", "d.tst"});

  const RcResult result = rc.Run({"src", "/p=PC", "/test_warn=a.tst,b.tst", "/test_error=b.tst",
                                  "/test_fail=c.tst"});

  const std::vector<std::string> out = Out(result);
  ASSERT_EQ(1, CountLines(out, "W: test warning for a.tst")) << result.out;
  EXPECT_EQ(1, CountLines(out, "E: test error for b.tst"));
  EXPECT_EQ(MainLogFrom(out, Msg("used preset configuration: presetcfg=presets.ini")),
            ReadFile(rc.BinDir() / "rc_log.log"));
  EXPECT_EQ(Block(NativePath("src/a.tst"), {"test warning for a.tst"}) +
                Block(NativePath("src/b.tst"), {"test warning for b.tst"}),
            ReadFile(rc.BinDir() / "rc_log_warnings.log"));
  EXPECT_EQ(Block(NativePath("src/b.tst"), {"test error for b.tst"}) +
                Block(NativePath("src/c.tst"), {"failed to convert file"}),
            ReadFile(rc.BinDir() / "rc_log_errors.log"));
  // Nothing lands in the working folder.
  EXPECT_FALSE(std::filesystem::exists(rc.Root() / "rc_log.log"));
}

TEST_F(LogFilesTest, TwoWarningsOfOneFileShareOneHeader) {
  SetUpCompileRun();
  WriteSources({"a.tst"});

  rc.Run({"src", "/p=PC", "/test_warn=a.tst", "/test_error=a.tst", "/test_fail=a.tst"});

  EXPECT_EQ(Block(NativePath("src/a.tst"), {"test error for a.tst", "failed to convert file"}),
            ReadFile(rc.BinDir() / "rc_log_errors.log"));
}

TEST_F(LogFilesTest, LogfilesOptionSuppressesTheMainLog) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  rc.WriteFile(rc.BinDir() / "rc_log.log", "from an earlier run\n");

  const RcResult result = rc.Run({"src", "/p=PC", "/logfiles=0"});

  EXPECT_EQ(0, result.exitCode);
  EXPECT_FALSE(std::filesystem::exists(rc.BinDir() / "rc_log.log"));
  ASSERT_TRUE(std::filesystem::exists(rc.BinDir() / "rc_log_warnings.log"));
  ASSERT_TRUE(std::filesystem::exists(rc.BinDir() / "rc_log_errors.log"));
  EXPECT_EQ("", ReadFile(rc.BinDir() / "rc_log_warnings.log"));
  EXPECT_EQ("", ReadFile(rc.BinDir() / "rc_log_errors.log"));
}

TEST_F(LogFilesTest, QuietRunWritesBareLinesToTheMainLogOnly) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst"});
  const std::vector<std::string> args = {"src", "/p=PC", "/quiet", "/test_warn=a.tst"};

  const RcResult result = rc.Run(args);

  // Banner, echo and plug-in listing come before quiet takes effect.
  std::vector<std::string> expected = BannerLines();
  Append(expected, CommandLineLines(args));
  Append(expected, {Msg("Registering sub compilers (ZurozidoVavidare*.dll)"), Msg(""),
                    Msg("  Loading \"ZurozidoVavidareTestA.dll\""),
                    Msg("    Registered convertor for tst"), Msg("")});
  EXPECT_EQ(Join(expected), result.out);
  const std::string mainLog = ReadFile(rc.BinDir() / "rc_log.log");
  EXPECT_NE(std::string::npos, mainLog.find("\ntest warning for a.tst\n")) << mainLog;
  EXPECT_NE(std::string::npos, mainLog.find("\nFile='b.tst'\n")) << mainLog;
  EXPECT_EQ(std::string::npos, mainLog.find('\r'));
  EXPECT_EQ("", ReadFile(rc.BinDir() / "rc_log_warnings.log"));
  EXPECT_EQ(0, result.exitCode);
}

TEST_F(LogFilesTest, WarningsAsErrorsStopsAtTheFirstWarning) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "c.tst"});

  const RcResult result = rc.Run({"src", "/p=PC", "/WX=0", "/test_warn=b.tst,c.tst"});

  EXPECT_FALSE(result.signaled);
  EXPECT_EQ(1, result.exitCode);
  EXPECT_NE(std::string::npos, result.err.find("RC Compilation Error")) << result.err;
  EXPECT_NE(std::string::npos, result.err.find("test warning for b.tst")) << result.err;
  EXPECT_TRUE(std::filesystem::exists(Src("a.out")));
  EXPECT_FALSE(std::filesystem::exists(Src("b.out")));
  EXPECT_FALSE(std::filesystem::exists(Src("c.out")));
  // What was shown before the stop is not lost; the warning's own text is not shown.
  const std::vector<std::string> out = Out(result);
  EXPECT_EQ(1, CountLines(out, Msg("File='b.tst'"))) << result.out;
  EXPECT_EQ(0, CountContaining(out, "test warning for b.tst"));
  EXPECT_EQ("W: ", out.back());
  EXPECT_EQ(0, CountContaining(out, "processed"));
  // The warning is already in the files, which were closed properly.
  EXPECT_EQ(Block(NativePath("src/b.tst"), {"test warning for b.tst"}),
            ReadFile(rc.BinDir() / "rc_log_warnings.log"));
  const std::string mainLog = ReadFile(rc.BinDir() / "rc_log.log");
  EXPECT_EQ(mainLog.size() - std::string("test warning for b.tst\r\n").size(),
            mainLog.rfind("test warning for b.tst\r\n"))
      << mainLog;
}

TEST_F(LogFilesTest, WarningsAsErrorsAlsoStopsOnRunWarnings) {
  SetUpCompileRun("", "wx=1\n");
  WriteSources({"a.tst"});

  const RcResult result = rc.Run({"src", "/p=PC", "/threads=0"});

  EXPECT_EQ(1, result.exitCode);
  EXPECT_NE(std::string::npos, result.err.find("RC Compilation Error")) << result.err;
  EXPECT_NE(std::string::npos, result.err.find("0 threads specified, falling back to single-threading."))
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(Src("a.out")));
}

TEST_F(LogFilesTest, ControlBytesBecomeBlanksAndOtherScriptsStayReadable) {
  SetUpCompileRun();
  WriteSources({"na\xc3\xafve.tst"});
#ifndef _WIN32
  // Windows allows no control character in a file name.
  WriteSources({"tab\there.tst"});
#endif

  // A converter's message carries a value with a tab and a bell.
  const RcResult result = rc.Run({"src", "/p=PC", "/test_read=note", "/note=a\tb\ac"});

  const std::vector<std::string> out = Out(result);
  EXPECT_EQ(1, CountLines(out, Msg("File='na\xc3\xafve.tst'"))) << result.out;
  EXPECT_EQ(1, CountLines(out, Msg("TestA read na\xc3\xafve.tst: note='a b c'"))) << result.out;
  const std::string mainLog = ReadFile(rc.BinDir() / "rc_log.log");
  EXPECT_NE(std::string::npos, mainLog.find("\r\nFile='na\xc3\xafve.tst'\r\n"));
  EXPECT_NE(std::string::npos, mainLog.find("\r\nTestA read na\xc3\xafve.tst: note='a b c'\r\n"));
#ifndef _WIN32
  EXPECT_EQ(1, CountLines(out, Msg("File='tab here.tst'"))) << result.out;
  EXPECT_NE(std::string::npos, mainLog.find("\r\nFile='tab here.tst'\r\n"));
  EXPECT_TRUE(std::filesystem::exists(Src("tab\there.out")));
#endif
}

}  // namespace
