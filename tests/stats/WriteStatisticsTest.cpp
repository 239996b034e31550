#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "log/Log.h"
#include "stats/StatisticsReports.h"
#include "TemporaryFile.h"

namespace {

namespace fs = std::filesystem;

const char* const kReportNames[] = {"rc_stats_filedependencies.log", "rc_stats_presetusage.log",
                                    "rc_stats_filesizes_xls.log"};

std::string ReadAll(FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  return text;
}

class WriteStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder = fs::temp_directory_path() / ("rc_stats_test_" + std::to_string(random()));
    fs::create_directories(folder);
    console = OpenTemporaryFile();
    log.SetConsole(console);
    exeFolder = folder.string() + "/";
    stats.AddDependency("model.cgf", "texture.tif");
    stats.FileSizes().push_back(
        Statistics::MakeFileSizeRecord("out/texture.dds", 4096, 1025, "Diffuse", "w\th"));
  }
  void TearDown() override {
    log.SetConsole(stdout);
    std::fclose(console);
    fs::remove_all(folder);
  }

  std::string Console() {
    std::fflush(console);
    return ReadAll(console);
  }

  std::string FileText(const char* name) const {
    std::ifstream in(folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder;
  FILE* console = nullptr;
  RcLog log;
  Statistics stats;
  std::string exeFolder;
};

const char kDependencies[] =
    "\r\n'texture.tif'\r\n"
    "    used by: 'model.cgf'\r\n"
    "\r\n"
    "------------------------------------------------------------------------------\r\n"
    "\r\n"
    "all used files:\r\n"
    "\r\n"
    "  'texture.tif'\r\n";
const char kPresets[] =
    "preset usage:\r\n\r\n"
    "\r\n  PRESET Diffuse:\r\n"
    "     50% 'out/texture.dds' 4 KB -> 2 KB \r\n";
const char kSizes[] =
    "DestFileSizeInKB\tDestFileName\tPreset\tWidth\tHeight\tAlpha\tMips\tMemInKB(in Memory)\t"
    "Format\tReduce\tAttachedMemInKB(e.g. Alpha of 3dC)\tDestFilePath\r\n"
    "----------------------------------------------------------------------------------------------"
    "<in Excel friendly format>\r\n"
    "2\ttexture.dds\tDiffuse\tw\th\tout/\r\n";

TEST_F(WriteStatisticsTest, DoesNothingWhenStatisticsAreOff) {
  WriteStatisticsFiles(stats, log, RealDisk(), exeFolder);
  for (const char* name : kReportNames) EXPECT_FALSE(fs::exists(folder / name)) << name;
  EXPECT_EQ(Console(), "");
}

TEST_F(WriteStatisticsTest, WritesTheThreeReportsIntoTheExecutablesFolder) {
  std::ofstream(folder / kReportNames[1], std::ios::binary) << "stale text from an older run\n";
  stats.Enable(true);
  WriteStatisticsFiles(stats, log, RealDisk(), exeFolder);
  EXPECT_EQ(FileText(kReportNames[0]), kDependencies);
  EXPECT_EQ(FileText(kReportNames[1]), kPresets);
  EXPECT_EQ(FileText(kReportNames[2]), kSizes);
  EXPECT_EQ(Console(), "  writing statistics files (rc_stats_...) \n  \n");
}

TEST_F(WriteStatisticsTest, AReportThatCannotBeOpenedDoesNotStopTheOthers) {
  fs::create_directory(folder / kReportNames[1]);  // a folder in the way of the preset report
  stats.Enable(true);
  WriteStatisticsFiles(stats, log, RealDisk(), exeFolder);
  EXPECT_EQ(FileText(kReportNames[0]), kDependencies);
  EXPECT_EQ(FileText(kReportNames[2]), kSizes);
  EXPECT_EQ(Console(),
            "  writing statistics files (rc_stats_...) \n"
            "  \n"
            "E: unable to open rc_stats_presetusage.log - file it not updated\n");
}

TEST_F(WriteStatisticsTest, EveryReportFailsAloneInAMissingFolder) {
  exeFolder = (folder / "missing").string() + "/";
  stats.Enable(true);
  WriteStatisticsFiles(stats, log, RealDisk(), exeFolder);
  EXPECT_EQ(Console(),
            "  writing statistics files (rc_stats_...) \n"
            "  \n"
            "E: unable to open rc_stats_filedependencies.log - file it not updated\n"
            "E: unable to open rc_stats_presetusage.log - file it not updated\n"
            "E: unable to open rc_stats_filesizes_xls.log - file it not updated\n");
}

TEST_F(WriteStatisticsTest, AFullDiskIsReportedOnceWithTheFileAndTheReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", folder / kReportNames[2]);
  stats.Enable(true);
  WriteStatisticsFiles(stats, log, RealDisk(), exeFolder);
  EXPECT_EQ(FileText(kReportNames[0]), kDependencies);
  EXPECT_EQ(Console(),
            "  writing statistics files (rc_stats_...) \n"
            "  \n"
            "E: writing " + exeFolder + kReportNames[2] + " failed (No space left on device)\n");
}

TEST_F(WriteStatisticsTest, NamesHoldingTabsOrLineBreaksKeepTheSizeTableColumns) {
  Statistics table;
  table.FileSizes().push_back(Statistics::MakeFileSizeRecord("o\tut/te\tx\nt.dds", 1024, 1024,
                                                             "Dif\tfuse", "w\th\r\n"));
  FILE* file = OpenTemporaryFile();
  table.WriteFileSizeTable(file);
  const std::string text = ReadAll(file);
  std::fclose(file);
  const std::string row = text.substr(text.rfind("<in Excel friendly format>\r\n") + 28);
  // The converter's info keeps its tab (its two columns); every other cell is one cell.
  EXPECT_EQ(row, "1\tte x t.dds\tDif fuse\tw\th  \to ut/\r\n");
}

}  // namespace
