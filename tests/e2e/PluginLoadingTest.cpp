// Plug-in discovery, loading and registration, seen from the console and the test converter.
#include <algorithm>
#include <cstdlib>

#include "E2eTest.h"

namespace {

// The keys that the test converter registers, as the usage text lists them.
const std::vector<std::string> kTestKeyLines = {
    "/test_fail =<files> test converter: Process fails for these files",
    "/test_oom_once =<files> test converter: out of memory once for these files",
    "/test_oom_always =<files> test converter: out of memory for these files",
    "/test_crash =<files> test converter: write through a null pointer",
    "/test_throw =<files> test converter: throw an exception",
    "/test_warn =<files> test converter: log a warning",
    "/test_error =<files> test converter: log an error",
    "/test_stats =1|<ini> test converter: report file sizes and dependencies",
    "/test_cpu =<iterations> test converter: CPU-bound work per file",
    "/test_sleep =<ms> test converter: sleep per file",
    "/test_heavy =<suffixes> test converter: files ending so take the test_heavy_* times",
    "/test_heavy_cpu =<iterations> test converter: CPU-bound work per heavy file",
    "/test_heavy_sleep =<ms> test converter: sleep per heavy file",
    "/test_read =<keys> test converter: log the values of these keys",
    "/test_trace =<path> test converter: trace every call",
    "/test_null =<calls> test converter: call the host with null texts",
    "/test_null_twice =1 test converter: make the test_null calls twice",
    "/test_unregister =<files> test converter: release the converters during the run",
    "/test_no_output_name =<files> test converter: name no output file",
    "/test_append_source =<files> test converter: append to the source while converting",
    "/test_rewrite_source =<files> test converter: rewrite the source while converting",
    "/test_stop =<files> test converter: raise test_stop_signal while converting",
    "/test_stop_signal =<number> test converter: the signal test_stop raises",
    "/test_no_compiler =<numbers> test converter: CreateCompiler gives no object",
    "/test_no_output =<files> test converter: Process succeeds without writing the output",
    "/test_oom_bytes =<files> test converter: allocate more than any machine has",
};

class PluginLoadingTest : public E2eTest {
 protected:
  // The console lines from "Registering sub compilers" to the empty line that ends the loading.
  static std::vector<std::string> LoadingBlock(const std::vector<std::string>& out) {
    std::vector<std::string> block = From(out, Msg("Registering sub compilers (ZurozidoVavidare*.dll)"));
    for (size_t i = 1; i < block.size(); ++i) {
      const bool last = i + 1 == block.size() ||
                        (block[i] == Msg("") && block[i + 1].rfind("    ", 0) != 0);
      if (block[i] == Msg("") && last) {
        block.resize(i + 1);
        break;
      }
    }
    return block;
  }
};

TEST_F(PluginLoadingTest, MinimalConverterBuiltAgainstTheSdkAloneIsLoadedAndUsed) {
#ifdef _WIN32
  // No host compiler makes Windows libraries here: the build made this one from the same source
  // with the same headers alone.
  rc.AddPlugin("ZurozidoVavidareMinimal.dll");
#else
  const std::string command = "cd " + ShellQuote(RC_SOURCE_DIR "/tests/plugins/minimal") +
                              " && g++ -std=c++20 -shared -fPIC -I " +
                              ShellQuote(RC_SOURCE_DIR "/include") + " -o " +
                              ShellQuote((rc.BinDir() / "ZurozidoVavidareMinimal.dll").string()) +
                              " minimal.cpp";
  ASSERT_EQ(0, std::system(command.c_str())) << command;
#endif
  rc.WriteIni("[Common]\npresetcfg=presets.ini\n");
  rc.WriteFile(rc.BinDir() / "presets.ini", "\n");
  rc.WriteFile("src/a.min", "alpha");
  rc.WriteFile("src/sub/b.min", "beta");

  const RcResult result = rc.Run({"src", "/p=PC"});

  const std::vector<std::string> out = WithoutTimeText(WithoutKeyNotes(Out(result)));
  EXPECT_EQ(Join({Msg("Registering sub compilers (ZurozidoVavidare*.dll)"), Msg(""),
                  Msg("  Loading \"ZurozidoVavidareMinimal.dll\""),
                  Msg("    Registered convertor for min"), Msg("")}),
            Join(LoadingBlock(out)));
  EXPECT_EQ(1, CountLines(out, Msg("Minimal converts a.min"))) << result.out;
  EXPECT_EQ(1, CountLines(out, Msg("Minimal converts b.min"))) << result.out;
  EXPECT_EQ("alpha", ReadFile(rc.Root() / "src/a.mout"));
  EXPECT_EQ("beta", ReadFile(rc.Root() / "src/sub/b.mout"));
  // Released once, after the run's summary.
  EXPECT_EQ(1, CountLines(out, Msg("Minimal convertor released")));
  EXPECT_LT(IndexOf(out, Msg("2 files processed.")), IndexOf(out, Msg("Minimal convertor released")));
  EXPECT_EQ(0, result.exitCode);
}

TEST_F(PluginLoadingTest, PluginsLoadInDirectoryOrderAndTheFirstRegistrationWins) {
  SetUpCompileRun("[TestA]\ntrace=" + TracePath() + "\n[TestB]\ntrace=" + TracePath() + "\n");
  // Copied in reverse order, so that only a sorted search puts A first.
  std::filesystem::remove(rc.BinDir() / "ZurozidoVavidareTestA.dll");
  rc.AddPlugin("ZurozidoVavidareTestB.dll");
  rc.AddPlugin("ZurozidoVavidareTestA.dll");
  WriteSources({"a.tst"});

  const RcResult result = rc.Run({"src", "/p=PC"});

  EXPECT_EQ(Join({Msg("Registering sub compilers (ZurozidoVavidare*.dll)"), Msg(""),
                  Msg("  Loading \"ZurozidoVavidareTestA.dll\""),
                  Msg("    Registered convertor for tst"), Msg(""),
                  Msg("  Loading \"ZurozidoVavidareTestB.dll\""),
                  Msg("    Registered convertor for tst"), Msg("")}),
            Join(LoadingBlock(WithoutKeyNotes(Out(result)))));
  EXPECT_EQ("TestA\nsource of a.tst\n", ReadFile(Src("a.out")));
  EXPECT_EQ(1u, Trace("TestA Process").size());
  EXPECT_EQ(0u, Trace("TestB Process").size());
  EXPECT_EQ(0u, Trace("TestB Init").size());
  // The loser is still released at the end, once, as is the winner.
  EXPECT_EQ(1u, Trace("TestA Release").size());
  EXPECT_EQ(1u, Trace("TestB Release count=1").size());
  EXPECT_EQ(1u, Trace("TestB Release").size());
}

TEST_F(PluginLoadingTest, BrokenLibrariesAreReportedAndLoadingGoesOn) {
  rc.WriteIni("[Common]\n");
  rc.WriteFile(rc.BinDir() / "ZurozidoVavidareJunk.dll", "this is text, not a library\n");
  rc.AddPlugin("ZurozidoVavidareNoEntry.dll");
  rc.AddPlugin("ZurozidoVavidareTestA.dll");
  rc.WriteFile(rc.BinDir() / "NotAPlugin.dll", "outside the pattern\n");

  const RcResult result = rc.Run({});

  // The system's reason follows the error on a line of its own; its wording is the system's.
  const std::vector<std::string> out = Out(result);
  const std::string reasonStart = Msg("  reason: ");
  std::string reason;
  for (const std::string& line : out) {
    if (line.rfind(reasonStart, 0) == 0) reason = line;
  }
  EXPECT_NE(reason.find("ZurozidoVavidareJunk.dll"), std::string::npos) << result.out;
  EXPECT_GT(reason.size(), reasonStart.size() + std::string("ZurozidoVavidareJunk.dll").size());

  std::vector<std::string> expected = BannerLines();
  Append(expected,
         {Msg("Platform (/p) not specified, defaulting to PC."), Msg(""),
          Msg("Registering sub compilers (ZurozidoVavidare*.dll)"),
          Msg("Error: Couldn't load plug-in module ZurozidoVavidareJunk.dll"), reason,
          Msg("Error: plug-in module ZurozidoVavidareNoEntry.dll doesn't have RegisterConvertors function"),
          Msg(""), Msg("  Loading \"ZurozidoVavidareTestA.dll\""),
          Msg("    Registered convertor for tst"), Msg("")});
  // The usage text lists the converter's own keys among the built-in ones.
  Append(expected, UsageLines(kTestKeyLines));
  EXPECT_EQ(Join(expected), result.out);
  EXPECT_EQ(0, result.exitCode);
}

TEST_F(PluginLoadingTest, RegisteredKeysAreListedInLowerCaseAndReadWithoutNotes) {
  SetUpCompileRun("[TestA]\nkeys=My_Option\n");
  WriteSources({"a.tst"});

  const RcResult usage = rc.Run({}, rc.Root());
  const std::vector<std::string> usageOut = Out(usage);
  EXPECT_EQ(1, CountLines(usageOut, Msg("/my_option key registered by the test converter")))
      << usage.out;

  const RcResult result = rc.Run({"src", "/p=PC", "/test_read=MY_OPTION,Other_Probe", "/my_option=5"});
  const std::vector<std::string> out = Out(result);
  EXPECT_EQ(1, CountLines(out, Msg("TestA read a.tst: MY_OPTION='5'"))) << result.out;
  EXPECT_EQ(0, CountContaining(out, "key 'MY_OPTION'"));
  EXPECT_EQ(1, CountLines(out, KeyNote("Other_Probe")));
  EXPECT_EQ(1, CountLines(out, Msg("TestA read a.tst: Other_Probe absent")));
}

TEST_F(PluginLoadingTest, ConverterReadsAndWritesThroughTheExportedHeap) {
  // The converter reads its source into blocks from QelMalloc, grown with QelRealloc and
  // QelReallocSize, and frees them with QelFree/QelFreeSize; a wrong export breaks the copy.
  SetUpCompileRun();
  std::string big;
  for (int i = 0; big.size() < 70000; ++i) big += "line " + std::to_string(i) + "\n";
  rc.WriteFile(Src("big.tst"), big);

  const RcResult result = rc.Run({"src", "/p=PC"});

  EXPECT_EQ("TestA\n" + big, ReadFile(Src("big.out")));
  EXPECT_EQ(0, result.exitCode) << result.out << result.err;
  EXPECT_EQ(1, CountLines(WithoutTimeText(Out(result)), Msg("1 file processed."))) << result.out;
}

TEST_F(PluginLoadingTest, RegistrationChoicesOfTheConverter) {
  const struct {
    std::string name;
    std::string ini;                      // keys of [TestA] first, then further sections
    std::vector<std::string> registered;  // the "Registered convertor for" lines
    std::vector<std::string> converted;   // files converted out of a.tst, b.dds, c.tif, d.tga
    int releases;                         // Release lines in the trace
  } cases[] = {
      {"no extensions", "ext=none\n", {"    Registered convertor for "}, {}, 1},
      {"two extensions on two platforms", "ext=dds,TIF\nplatforms=2,1\n",
       {"    Registered convertor for dds, TIF"}, {"b.dds", "c.tif"}, 1},
      {"two converters", "convertors=2\next=dds\n[TestA.1]\next=tga,tst\n",
       {"    Registered convertor for dds", "    Registered convertor for tga, tst"},
       {"a.tst", "b.dds", "d.tga"}, 2},
      {"platform outside the table", "platforms=7,1,-2\n",
       {"    Registered convertor for tst"}, {"a.tst"}, 1},
      {"other platforms only", "platforms=3\n", {"    Registered convertor for tst"}, {}, 1},
      {"same converter twice", "twice=1\n",
       {"    Registered convertor for tst", "    Registered convertor for tst"}, {"a.tst"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Src());
    std::filesystem::remove(TracePath());
    SetUpCompileRun("[TestA]\ntrace=" + TracePath() + "\n" + c.ini);
    WriteSources({"a.tst", "b.dds", "c.tif", "d.tga"});

    const RcResult result = rc.Run({"src", "/p=PC"});

    const std::vector<std::string> out = WithoutKeyNotes(Out(result));
    std::vector<std::string> block = {Msg("Registering sub compilers (ZurozidoVavidare*.dll)"),
                                      Msg(""), Msg("  Loading \"ZurozidoVavidareTestA.dll\"")};
    for (const std::string& line : c.registered) block.push_back(Msg(line));
    block.push_back(Msg(""));
    // What is done with a platform number outside the table is the host's choice (it may say
    // so); the registration must not harm the run.
    if (c.name == "platform outside the table") {
      EXPECT_EQ(1, CountLines(LoadingBlock(out), Msg(c.registered[0])));
    } else {
      EXPECT_EQ(Join(block), Join(LoadingBlock(out)));
    }
    std::vector<std::string> converted;
    for (const std::string& line : Trace(" Process ")) converted.push_back(TraceField(line, "file"));
    std::sort(converted.begin(), converted.end());
    EXPECT_EQ(Join(c.converted), Join(converted));
    EXPECT_EQ(c.releases, static_cast<int>(Trace(" Release count=1").size()));
    EXPECT_EQ(0u, Trace(" Release count=2").size());
    // Files no converter takes are passed over and count as converted; when no file at all had
    // a converter, nothing was done and the run says so.
    if (c.converted.empty()) {
      EXPECT_EQ(1, CountContaining(out, "E: No converter handles any of the 4 files found for PC"))
          << result.out;
      EXPECT_EQ(1, result.exitCode);
    } else {
      EXPECT_EQ(1, CountLines(WithoutTimeText(out), Msg("4 files processed."))) << result.out;
      EXPECT_EQ(0, result.exitCode);
    }
    EXPECT_FALSE(result.signaled) << result.err;
  }
}

}  // namespace
