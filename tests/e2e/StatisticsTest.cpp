// The three statistics reports, compared byte for byte with hand-made expectations.
#include "E2eTest.h"

namespace {

const char* const kReports[] = {"rc_stats_filedependencies.log", "rc_stats_presetusage.log",
                                "rc_stats_filesizes_xls.log"};

// Sizes, presets and used files that the test converter reports per source file. With two
// threads, a.tst and c.tst go to the first worker and b.tst and d.tst to the second, so each used
// file is reported from one worker only and the reports do not depend on timing.
const char kStatsIni[] =
    "[a.tst]\n"
    "preset=Normal\n"
    "info=64\t64\tno\t7\t22\tDXT1\t0\t0\n"
    "source_bytes=4096\n"
    "output_bytes=1025\n"
    "uses=tex/x.tga\n"
    "[b.tst]\n"
    "preset=Diffuse\n"
    "source_bytes=2048\n"
    "output_bytes=2048\n"
    "uses=tex/y.tga\n"
    "[c.tst]\n"
    "source_bytes=1000\n"
    "output_bytes=10\n"
    "uses=tex/x.tga\n"
    "[d.tst]\n"
    "preset=Normal\n"
    "source_bytes=10240\n"
    "output_bytes=3000\n"
    "uses=tex/y.tga,tex/y.tga\n";

const char kDependencies[] =
    "\r\n'tex/x.tga'\r\n"
    "    used by: 'a.tst'\r\n"
    "    used by: 'c.tst'\r\n"
    "\r\n'tex/y.tga'\r\n"
    "    used by: 'b.tst'\r\n"
    "    used by: 'd.tst'\r\n"
    "    used by: 'd.tst'\r\n"
    "\r\n"
    "------------------------------------------------------------------------------\r\n"
    "\r\n"
    "all used files:\r\n"
    "\r\n"
    "  'tex/x.tga'\r\n"
    "  'tex/y.tga'\r\n";

// The output paths are the program's own joins of "src" and the file name.
const std::string kPresetUsage =
    "preset usage:\r\n"
    "\r\n"
    "\r\n  PRESET :\r\n"
    "    100% '" + NativePath("src/c.out") + "' 1 KB -> 1 KB \r\n"
    "\r\n  PRESET Diffuse:\r\n"
    "    100% '" + NativePath("src/b.out") + "' 2 KB -> 2 KB \r\n"
    "\r\n  PRESET Normal:\r\n"
    "     50% '" + NativePath("src/a.out") + "' 4 KB -> 2 KB \r\n"
    "     30% '" + NativePath("src/d.out") + "' 10 KB -> 3 KB \r\n";

const std::string kFileSizesHead =
    "DestFileSizeInKB\tDestFileName\tPreset\tWidth\tHeight\tAlpha\tMips\tMemInKB(in Memory)\tFormat\t"
    "Reduce\tAttachedMemInKB(e.g. Alpha of 3dC)\tDestFilePath\r\n"
    "----------------------------------------------------------------------------------------------"
    "<in Excel friendly format>\r\n";

const std::string kFileSizes = kFileSizesHead +
    "1\tc.out\t\t\t" + NativePath("src/") + "\r\n"
    "2\ta.out\tNormal\t64\t64\tno\t7\t22\tDXT1\t0\t0\t" + NativePath("src/") + "\r\n"
    "2\tb.out\tDiffuse\t\t" + NativePath("src/") + "\r\n"
    "3\td.out\tNormal\t\t" + NativePath("src/") + "\r\n";

class StatisticsTest : public E2eTest {
 protected:
  void SetUp() override {
    SetUpCompileRun();
    WriteSources({"a.tst", "b.tst", "c.tst", "d.tst"});
    statsIni = rc.WriteFile("stats.ini", kStatsIni).string();
  }
  std::string statsIni;
};

TEST_F(StatisticsTest, ReportsMatchTheConvertersFigures) {
  const struct {
    std::string name;
    std::vector<std::string> more;
  } cases[] = {{"single-threaded", {}}, {"two workers", {"/threads=2"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"src", "/p=PC", "/refresh", "/statistics=0", "/test_stats=" + statsIni};
    Append(args, c.more);
    const RcResult result = rc.Run(args);
    if (RanOnOneCore(result)) continue;  // the single-threaded case covers such a machine

    EXPECT_EQ(kDependencies, ReadFile(rc.BinDir() / "rc_stats_filedependencies.log"));
    EXPECT_EQ(kPresetUsage, ReadFile(rc.BinDir() / "rc_stats_presetusage.log"));
    EXPECT_EQ(kFileSizes, ReadFile(rc.BinDir() / "rc_stats_filesizes_xls.log"));
    // The announcement follows the summary.
    const std::vector<std::string> out = Out(result);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(Msg("writing statistics files (rc_stats_...) "), out[out.size() - 2]) << result.out;
    EXPECT_EQ(Msg(""), out.back());
    EXPECT_EQ(0, result.exitCode);
  }
}

TEST_F(StatisticsTest, RunWithoutStatisticsLeavesNoReports) {
  for (const char* report : kReports) rc.WriteFile(rc.BinDir() / report, "from an earlier run\n");

  const RcResult result = rc.Run({"src", "/p=PC", "/test_stats=" + statsIni});

  for (const char* report : kReports) EXPECT_FALSE(std::filesystem::exists(rc.BinDir() / report)) << report;
  EXPECT_EQ(0, CountContaining(Out(result), "statistics"));
  const std::vector<std::string> out = Out(result);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(Msg("4 files processed."), WithoutTimeText(out[out.size() - 2]));
  EXPECT_EQ(Msg("4 converted, 0 failed"), out.back());
}

TEST_F(StatisticsTest, ReportThatCannotBeOpenedIsSkipped) {
  std::filesystem::create_directory(rc.BinDir() / "rc_stats_presetusage.log");

  const RcResult result = rc.Run({"src", "/p=PC", "/statistics", "/test_stats=" + statsIni});

  const std::vector<std::string> out = Out(result);
  EXPECT_EQ(1, CountLines(out, "E: unable to open rc_stats_presetusage.log - file it not updated"))
      << result.out;
  EXPECT_EQ(kDependencies, ReadFile(rc.BinDir() / "rc_stats_filedependencies.log"));
  EXPECT_EQ(kFileSizes, ReadFile(rc.BinDir() / "rc_stats_filesizes_xls.log"));
  EXPECT_NE(std::string::npos, ReadFile(rc.BinDir() / "rc_log_errors.log")
                                   .find("  unable to open rc_stats_presetusage.log - file it not updated\r\n"));
}

TEST_F(StatisticsTest, RunWithoutFiguresWritesEmptyReports) {
  const RcResult result = rc.Run({"src", "/p=PC", "/statistics"});

  EXPECT_EQ("\r\n------------------------------------------------------------------------------\r\n"
            "\r\nall used files:\r\n\r\n",
            ReadFile(rc.BinDir() / "rc_stats_filedependencies.log"));
  EXPECT_EQ("preset usage:\r\n\r\n", ReadFile(rc.BinDir() / "rc_stats_presetusage.log"));
  EXPECT_EQ(kFileSizesHead, ReadFile(rc.BinDir() / "rc_stats_filesizes_xls.log"));
  EXPECT_EQ(0, result.exitCode);
}

}  // namespace
