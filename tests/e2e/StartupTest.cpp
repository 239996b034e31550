// Start-up as the user sees it: banner, command-line echo, rc.ini beside the executable.
#include "E2eTest.h"

namespace {

const char kMissingIni[] =
    "Resource compiler ini file ('rc.ini') is missing - check current working folder";

class StartupTest : public E2eTest {};

TEST_F(StartupTest, WithoutArgumentsPrintsBannerDefaultPlatformAndUsage) {
  rc.WriteIni("[Common]\n");

  const RcResult result = rc.Run({});

  std::vector<std::string> expected = BannerLines();
  Append(expected, {Msg("Platform (/p) not specified, defaulting to PC."), Msg(""),
                    Msg("Registering sub compilers (ZurozidoVavidare*.dll)"), Msg("")});
  Append(expected, UsageLines());
  EXPECT_EQ(Join(expected), result.out);
  EXPECT_EQ("", result.err);
  EXPECT_FALSE(result.signaled);
  EXPECT_EQ(0, result.exitCode);
}

TEST_F(StartupTest, IniMissingBesideExecutableEndsWithStatusOne) {
  // An rc.ini in the working folder must not stand in for the one beside the executable.
  rc.WriteFile("work/rc.ini", "[Common]\npresetcfg=presets.ini\n");
  const struct {
    std::vector<std::string> args;
  } cases[] = {{{}}, {{"x.tst", "/p=PC", "/wait", "/quiet"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    const RcResult result = rc.Run(c.args, rc.Root() / "work");

    std::vector<std::string> expected = BannerLines();
    if (!c.args.empty()) Append(expected, CommandLineLines(c.args));
    expected.push_back(Msg(kMissingIni));
    // quiet and wait are not read on this path: no silence, no wait line.
    EXPECT_EQ(Join(expected), result.out);
    EXPECT_NE(std::string::npos, result.err.find("ZurozidoVavidare Error")) << result.err;
    EXPECT_NE(std::string::npos, result.err.find(kMissingIni)) << result.err;
    EXPECT_FALSE(result.signaled);
    EXPECT_EQ(1, result.exitCode);
  }
}

TEST_F(StartupTest, EchoesEveryArgumentAsGiven) {
  rc.WriteIni("[Common]\n");
  const std::vector<std::string> args = {"x.tst",       "/p=PC",    "-recursive=0",
                                         "with blank",  "it's",     "/a=b=c",
                                         "--double",    "b.tst"};

  const RcResult result = rc.Run(args);

  std::vector<std::string> expected = BannerLines();
  Append(expected, CommandLineLines(args));
  const std::vector<std::string> out = Out(result);
  ASSERT_GE(out.size(), expected.size()) << result.out;
  EXPECT_EQ(Join(expected), Join({out.begin(), out.begin() + static_cast<long>(expected.size())}));
  // The platform was given, so it is not defaulted.
  EXPECT_EQ(0, CountContaining(out, "defaulting to PC"));
}

TEST_F(StartupTest, OnlyOptionsStartARunAndPrintNoUsage) {
  rc.WriteIni("[Common]\n");

  const RcResult result = rc.Run({"/p=PC"});

  const std::vector<std::string> out = Out(result);
  EXPECT_EQ(0, CountContaining(out, "Usage: RC filespec")) << result.out;
  // The run itself started: it asks for its preset configuration.
  EXPECT_EQ(1, CountLines(out, Msg("No preset configuration defined (e.g. presetcfg=rc_presets_pc.ini)")))
      << result.out;
}

}  // namespace
