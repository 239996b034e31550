// Usage text, platform choice, platform sections, the key check and the wait for a key.
#include "E2eTest.h"

namespace {

const std::string kWaitLine =
    Msg(std::string(46, ' ') + "<RETURN>  (/wait was specified)");

class UsageAndOptionsTest : public E2eTest {};

TEST_F(UsageAndOptionsTest, QuietInCommonSuppressesTheUsageText) {
  rc.WriteIni("[Common]\nquiet=0\n");

  const RcResult result = rc.Run({});

  // Presence counts, whatever the value; what came before quiet took effect is still shown.
  std::vector<std::string> expected = BannerLines();
  Append(expected, {Msg("Platform (/p) not specified, defaulting to PC."), Msg(""),
                    Msg("Registering sub compilers (ZurozidoVavidare*.dll)"), Msg("")});
  EXPECT_EQ(Join(expected), result.out);
  EXPECT_EQ(0, result.exitCode);
}

TEST_F(UsageAndOptionsTest, UnknownPlatformEndsWithStatusOne) {
  SetUpCompileRun();
  const struct {
    std::string platform;
  } cases[] = {{"x360"}, {"PS3"}, {"PC "}};
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.platform + "'");
    // Nothing after the platform check runs: no plug-ins, no usage, no wait.
    const std::vector<std::string> args = {"x.tif", "/p=" + c.platform, "/wait"};
    const RcResult result = rc.Run(args);

    std::vector<std::string> expected = BannerLines();
    Append(expected, CommandLineLines(args));
    const std::string message = "Unknown platform " + c.platform + " specified";
    expected.push_back(Msg(message));
    EXPECT_EQ(Join(expected), result.out);
    EXPECT_NE(std::string::npos, result.err.find(message)) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("ZurozidoVavidare Error")) << result.err;
    EXPECT_EQ(1, result.exitCode);
  }
}

// "/p" alone or "/p=" names no platform: the error names the option, as for the other options
// that name something, and nothing after the check runs.
TEST_F(UsageAndOptionsTest, PlatformOptionWithoutAValueIsAnErrorNamingIt) {
  SetUpCompileRun();
  for (const char* option : {"/p", "/p="}) {
    SCOPED_TRACE(option);
    const std::vector<std::string> args = {"x.tif", option, "/wait"};
    const RcResult result = rc.Run(args);

    std::vector<std::string> expected = BannerLines();
    Append(expected, CommandLineLines(args));
    expected.push_back("E: The option /p needs a value: /p=<value> (a space before the value "
                       "makes it a filespec)");
    EXPECT_EQ(Join(expected), result.out);
    EXPECT_EQ(1, result.exitCode);
  }
}

TEST_F(UsageAndOptionsTest, PlatformNamesAreAcceptedInAnyCase) {
  SetUpCompileRun("[TestA]\nplatforms=1,2,3,4\n");
  WriteSources({"a.tst"});
  const struct {
    std::string given;
    std::string index;
    std::string section;
  } cases[] = {{"ps2", "3", "PS2"},   {"GameCube", "4", "GAMECUBE"}, {"gc", "4", "GAMECUBE"},
               {"Pc", "1", "PC"},     {"xbox", "2", "XBOX"},         {"GAMECUBE", "4", "GAMECUBE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::filesystem::remove(TracePath());
    const RcResult result = rc.Run({"src/a.tst", "/p=" + c.given, "/refresh", TraceOption()});

    EXPECT_EQ(0, CountContaining(Out(result), "Unknown platform")) << result.out;
    EXPECT_EQ(0, result.exitCode) << result.out;
    const std::vector<std::string> named = Trace("NameOutputFile");
    ASSERT_EQ(1u, named.size());
    EXPECT_EQ(c.index, TraceField(named[0], "platform"));
    EXPECT_EQ(c.section, TraceField(named[0], "platformName"));
  }
}

TEST_F(UsageAndOptionsTest, CommandLinePlatformOutranksCommon) {
  SetUpCompileRun("[TestA]\nplatforms=1,2\n", "p=PC\n");
  WriteSources({"a.tst"});

  const RcResult result = rc.Run({"src/a.tst", "/P=XBOX", TraceOption()});

  const std::vector<std::string> named = Trace("NameOutputFile");
  ASSERT_EQ(1u, named.size()) << result.out;
  EXPECT_EQ("XBOX", TraceField(named[0], "platformName"));
  EXPECT_EQ(0, CountContaining(Out(result), "defaulting to PC"));
}

TEST_F(UsageAndOptionsTest, PlatformSectionIsMergedBelowCommonAndCommandLine) {
  // What the converter reads for "probe" shows which section reached the run configuration.
  const struct {
    std::string name;
    std::string ini;
    std::string platform;
    std::string expected;
  } cases[] = {
      {"gamecube header in any case", "probe=top\n[Common]\npresetcfg=presets.ini\n[gamecube]\nprobe=gc section\n",
       "gc", "probe='gc section'"},
      {"a [GC] section is not the platform's", "probe=top\n[Common]\npresetcfg=presets.ini\n[GC]\nprobe=short\n",
       "GameCube", "probe='top'"},
      {"no [PC] section: keys above the first header", "probe=top\n[Common]\npresetcfg=presets.ini\n",
       "PC", "probe='top'"},
      {"[PC] section", "probe=top\n[Common]\npresetcfg=presets.ini\n[PC]\nprobe=pc\n", "PC",
       "probe='pc'"},
      {"Common outranks the platform section",
       "[Common]\npresetcfg=presets.ini\nprobe=common\n[PS2]\nprobe=ps2\n", "PS2", "probe='common'"},
  };
  SetUpCompileRun("[TestA]\nplatforms=1,2,3,4\nkeys=probe\n");
  WriteSources({"a.tst"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rc.WriteIni(c.ini);
    const RcResult result = rc.Run({"src/a.tst", "/p=" + c.platform, "/refresh", "/test_read=probe"});
    EXPECT_EQ(1, CountLines(Out(result), Msg("TestA read a.tst: " + c.expected))) << result.out;
  }
  // The command line outranks every section.
  const RcResult result =
      rc.Run({"src/a.tst", "/p=PS2", "/refresh", "/test_read=probe", "-PROBE=cmd"});
  EXPECT_EQ(1, CountLines(Out(result), Msg("TestA read a.tst: probe='cmd'"))) << result.out;
}

TEST_F(UsageAndOptionsTest, EveryReadOfAnUnregisteredKeyIsReported) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "c.tst"});

  // The converter reads the key once per file, spelled as it asks for it.
  const RcResult result =
      rc.Run({"src", "/p=PC", "/test_read=Unlisted_Probe,test_fail", "/Unlisted_Probe=1"});

  const std::vector<std::string> out = Out(result);
  EXPECT_EQ(3, CountLines(out, KeyNote("Unlisted_Probe"))) << result.out;
  EXPECT_EQ(0, CountContaining(out, "key 'unlisted_probe'"));
  EXPECT_EQ(3, CountLines(out, Msg("TestA read a.tst: Unlisted_Probe='1'")) +
                   CountLines(out, Msg("TestA read b.tst: Unlisted_Probe='1'")) +
                   CountLines(out, Msg("TestA read c.tst: Unlisted_Probe='1'")));
  // A key that the converter registered is read without a note.
  EXPECT_EQ(0, CountContaining(out, "key 'test_fail'"));
  // The run's own reads of keys nobody registered: the folder's pattern once, the extension
  // override once per file when grouping and once per file for its rule, the rule and the file
  // name override once per file.
  EXPECT_EQ(1, CountLines(out, KeyNote("file"))) << result.out;
  EXPECT_EQ(6, CountLines(out, KeyNote("overwriteextension"))) << result.out;
  EXPECT_EQ(3, CountLines(out, KeyNote("ext_tst"))) << result.out;
  EXPECT_EQ(3, CountLines(out, KeyNote("overwritefilename"))) << result.out;
  // Built-in keys are registered: no note for any of them, whatever the spelling.
  for (const char* key : {"'p'", "'P'", "'presetcfg'", "'threads'", "'refresh'", "'WX'", "'wx'",
                          "'quiet'", "'statistics'", "'recursive'", "'masterfolder'",
                          "'MasterFolder'", "'logfiles'", "'targetroot'", "'wait'"}) {
    EXPECT_EQ(0, CountContaining(out, std::string("INFO: key ") + key)) << key;
  }
}

TEST_F(UsageAndOptionsTest, WaitPrintsTheReturnLineAndReturnsWithInputClosed) {
  const struct {
    std::string name;
    std::string ini;
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      // /wait=0 counts by presence; the run without a preset ends with status 1.
      {"option with value 0", "[Common]\n", {"/wait=0"}, 1},
      {"wait in rc.ini", "[Common]\nwait=1\n", {}, 0},
      {"wait and quiet", "[Common]\nwait=1\nquiet=1\n", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rc.WriteIni(c.ini);
    const RcResult result = rc.Run(c.args);
    const std::vector<std::string> out = Out(result);
    EXPECT_FALSE(result.signaled);
    EXPECT_EQ(c.exitCode, result.exitCode) << result.out;
    if (c.ini.find("quiet") != std::string::npos) {
      // Quiet silences the console from start-up's end on, the wait line included.
      EXPECT_EQ(0, CountLines(out, kWaitLine)) << result.out;
      continue;
    }
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(Msg(""), out[out.size() - 2]) << result.out;
    EXPECT_EQ(kWaitLine, out.back()) << result.out;
  }
}

}  // namespace
