#include "stats/Statistics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "TemporaryFile.h"
#include "system/ThreadWork.h"

namespace {

const std::string kDependencyFooter =
    "\r\n"
    "------------------------------------------------------------------------------\r\n"
    "\r\n"
    "all used files:\r\n"
    "\r\n";
const std::string kSizeTableHeader =
    "DestFileSizeInKB\tDestFileName\tPreset\tWidth\tHeight\tAlpha\tMips\tMemInKB(in Memory)\t"
    "Format\tReduce\tAttachedMemInKB(e.g. Alpha of 3dC)\tDestFilePath\r\n"
    "----------------------------------------------------------------------------------------------"
    "<in Excel friendly format>\r\n";

using Writer = void (Statistics::*)(FILE*) const;

// What a report writer puts into a file, read back whole.
std::string Report(const Statistics& statistics, Writer write) {
  FILE* file = OpenTemporaryFile();
  (statistics.*write)(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  std::fclose(file);
  return text;
}

FileSizeRecord Record(uint32_t sourceKB, uint32_t destinationKB, const char* path,
                      const char* preset, const char* info = "") {
  FileSizeRecord record;
  record.sourceKB = sourceKB;
  record.destinationKB = destinationKB;
  record.destinationPath = path;
  record.preset = preset;
  record.info = info;
  return record;
}

TEST(StatisticsTest, ReportsWithoutAnyData) {
  Statistics statistics;
  EXPECT_EQ(Report(statistics, &Statistics::WriteDependencyReport), kDependencyFooter);
  EXPECT_EQ(Report(statistics, &Statistics::WritePresetReport), "preset usage:\r\n\r\n");
  EXPECT_EQ(Report(statistics, &Statistics::WriteFileSizeTable), kSizeTableHeader);
}

TEST(StatisticsTest, DependencyReportGroupsUsersUnderEachUsedFile) {
  Statistics statistics;
  statistics.AddDependency("a", "x");
  statistics.AddDependency("b", "x");
  statistics.AddDependency("a", "y");
  statistics.AddDependency("b", "x");  // the same pair again is listed again
  EXPECT_EQ(Report(statistics, &Statistics::WriteDependencyReport),
            "\r\n'x'\r\n"
            "    used by: 'a'\r\n"
            "    used by: 'b'\r\n"
            "    used by: 'b'\r\n"
            "\r\n'y'\r\n"
            "    used by: 'a'\r\n" +
                kDependencyFooter +
                "  'x'\r\n"
                "  'y'\r\n");
}

TEST(StatisticsTest, UsedFilesSortByteWiseWithCase) {
  Statistics statistics;
  for (const char* used : {"\xC3\xA9t\xC3\xA9.tga", "ab", "a", "B", "a b"}) {
    statistics.AddDependency("user", used);
  }
  const std::string report = Report(statistics, &Statistics::WriteDependencyReport);
  const std::string closingList = report.substr(report.find("all used files:"));
  EXPECT_EQ(closingList,
            "all used files:\r\n\r\n"
            "  'B'\r\n"
            "  'a'\r\n"
            "  'a b'\r\n"
            "  'ab'\r\n"
            "  '\xC3\xA9t\xC3\xA9.tga'\r\n");
}

TEST(StatisticsTest, PresetReportGroupsByPresetInCollectionOrder) {
  Statistics statistics;
  statistics.FileSizes() = {
      Record(10, 5, "out/n1.dds", "Normal"),
      Record(100, 25, "out/d.dds", "Diffuse"),
      Record(8, 8, "out/n2.dds", "Normal"),
      Record(4, 1, "out/none.dds", ""),
      Record(0, 3, "out/empty_source.dds", "Diffuse"),
  };
  EXPECT_EQ(Report(statistics, &Statistics::WritePresetReport),
            "preset usage:\r\n\r\n"
            "\r\n  PRESET :\r\n"
            "     25% 'out/none.dds' 4 KB -> 1 KB \r\n"
            "\r\n  PRESET Diffuse:\r\n"
            "     25% 'out/d.dds' 100 KB -> 25 KB \r\n"
            "      0% 'out/empty_source.dds' 0 KB -> 3 KB \r\n"
            "\r\n  PRESET Normal:\r\n"
            "     50% 'out/n1.dds' 10 KB -> 5 KB \r\n"
            "    100% 'out/n2.dds' 8 KB -> 8 KB \r\n");
}

TEST(StatisticsTest, PercentageOfHugeOutputsDoesNotWrap) {
  Statistics statistics;
  statistics.FileSizes() = {
      Record(1000, 50000000, "big.dds", "p"),      // 5e9 overflows 32 bits
      Record(1, 3000000000u, "bigger.dds", "q"),   // above the signed range as well
  };
  EXPECT_EQ(Report(statistics, &Statistics::WritePresetReport),
            "preset usage:\r\n\r\n"
            "\r\n  PRESET p:\r\n"
            "    5000000% 'big.dds' 1000 KB -> 50000000 KB \r\n"
            "\r\n  PRESET q:\r\n"
            "    300000000000% 'bigger.dds' 1 KB -> 3000000000 KB \r\n");
}

TEST(StatisticsTest, SizeTableOrdersBySizeKeepingEqualSizesInOrder) {
  Statistics statistics;
  statistics.FileSizes() = {
      Record(9, 5, "out/tex/a.dds", "Normal", "256\t256\t1\t9\t342\tDXT5\t0\t0"),
      Record(9, 2, "C:\\data\\b.tga", "Diffuse"),
      Record(9, 5, "c.dds", ""),
      Record(9, 0, "out/d.dds", "Normal"),
      Record(9, 3000000000u, "out/huge.dds", "x"),
  };
  EXPECT_EQ(Report(statistics, &Statistics::WriteFileSizeTable),
            kSizeTableHeader +
                "0\td.dds\tNormal\t\tout/\r\n"
                "2\tb.tga\tDiffuse\t\tC:\\data\\\r\n"
                "5\ta.dds\tNormal\t256\t256\t1\t9\t342\tDXT5\t0\t0\tout/tex/\r\n"
                "5\tc.dds\t\t\t\r\n"
                "3000000000\thuge.dds\tx\t\tout/\r\n");
}

TEST(StatisticsTest, FileSizeRecordRoundsUpToKB) {
  struct Case {
    uint32_t bytes;
    uint32_t kb;
  };
  const Case cases[] = {{0, 0},       {1, 1},       {1023, 1},         {1024, 1},
                        {1025, 2},    {2048, 2},    {2049, 3},         {0xFFFFFFFFu, 4194304}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
    FileSizeRecord record = Statistics::MakeFileSizeRecord("o", c.bytes, c.bytes, "", "");
    EXPECT_EQ(record.sourceKB, c.kb);
    EXPECT_EQ(record.destinationKB, c.kb);
  }
  FileSizeRecord record = Statistics::MakeFileSizeRecord("out/a.dds", 1024, 1025, "P", "i\tj");
  EXPECT_EQ(record.sourceKB, 1u);
  EXPECT_EQ(record.destinationKB, 2u);
  EXPECT_EQ(record.destinationPath, "out/a.dds");
  EXPECT_EQ(record.preset, "P");
  EXPECT_EQ(record.info, "i\tj");
  FileSizeRecord bare = Statistics::MakeFileSizeRecord("out/b.dds", 1, 1, nullptr, nullptr);
  EXPECT_EQ(bare.preset, "");
  EXPECT_EQ(bare.info, "");
}

TEST(StatisticsTest, ConcurrentDependenciesAreAllKeptInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  constexpr int kUsedFiles = 7;
  Statistics statistics;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&statistics, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string user = "t" + std::to_string(t) + "-" + std::to_string(i);
        std::string used = "used" + std::to_string(i % kUsedFiles);
        statistics.AddDependency(user.c_str(), used.c_str());
        statistics.AddEntry(used.c_str(), user.c_str(), "x");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Walk the report: under each heading, a thread's users must come in the order it added them.
  const std::string report = Report(statistics, &Statistics::WriteDependencyReport);
  std::vector<std::string> headings;
  std::vector<int> lastIndex;
  int usedByLines = 0;
  size_t position = 0;
  while (position < report.size()) {
    size_t end = report.find("\r\n", position);
    ASSERT_NE(end, std::string::npos);
    std::string line = report.substr(position, end - position);
    position = end + 2;
    if (line.rfind("'used", 0) == 0) {
      headings.push_back(line);
      lastIndex.assign(kThreads, -1);
    } else if (line.rfind("    used by: 't", 0) == 0) {
      int thread = -1;
      int index = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "    used by: 't%d-%d'", &thread, &index), 2) << line;
      ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
      EXPECT_GT(index, lastIndex[thread]) << line;
      EXPECT_EQ(headings.back(), "'used" + std::to_string(index % kUsedFiles) + "'");
      lastIndex[thread] = index;
      ++usedByLines;
    } else if (line.rfind("---", 0) == 0) {
      break;
    }
  }
  EXPECT_EQ(usedByLines, kThreads * kPerThread);
  EXPECT_EQ(headings.size(), static_cast<size_t>(kUsedFiles));
}

}  // namespace

namespace {

// Workers report in whatever order they run; the report follows the files' places in the run,
// and users from one place stay in the order they came.
TEST(StatisticsTest, DependencyUsersFollowTheirReportPositionsNotTheirArrival) {
  Statistics statistics;
  constexpr int kFiles = 40;
  std::vector<std::thread> threads;
  // Thread t takes the files t, t + 4, ... from the end of the list backwards.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&statistics, t] {
      const sys::WorkScope work;  // where the thread's report position is kept
      for (int file = kFiles - 1 - t; file >= 0; file -= 4) {
        Statistics::SetReportPosition(static_cast<uint64_t>(file));
        const std::string user = "f" + std::to_string(file);
        statistics.AddDependency(user.c_str(), "shared");
        statistics.AddDependency((user + "b").c_str(), "shared");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::string expected = "\r\n'shared'\r\n";
  for (int file = 0; file < kFiles; ++file) {
    expected += "    used by: 'f" + std::to_string(file) + "'\r\n";
    expected += "    used by: 'f" + std::to_string(file) + "b'\r\n";
  }
  expected += kDependencyFooter + "  'shared'\r\n";
  EXPECT_EQ(Report(statistics, &Statistics::WriteDependencyReport), expected);
}

}  // namespace
