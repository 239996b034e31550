#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MemoryDisk.h"
#include "stats/RunReport.h"

namespace {

// The layout the report has always had: what a JSON library prints of the same document with an
// indent of two. The report is written without building the document; it must read the same.
std::string LibraryPrinted(const RunReport& report) {
  using nlohmann::ordered_json;
  ordered_json totals = ordered_json::object();
  totals["files"] = report.counts.Total();
  for (int i = 0; i < kFileResultCount; ++i) {
    const FileResult result = static_cast<FileResult>(i);
    totals[FileResultTotalName(result)] = report.counts[result];
  }
  ordered_json files = ordered_json::array();
  for (const FileReport& file : report.files) {
    files.push_back({{"source", file.source},
                     {"output", file.output},
                     {"converter", file.converter},
                     {"result", FileResultName(file.result)},
                     {"timeMs", file.milliseconds},
                     {"outputBytes", file.outputBytes},
                     {"warnings", file.warnings},
                     {"errors", file.errors}});
    if (!file.figures.empty()) {
      ordered_json figures = ordered_json::object();
      for (const auto& [name, value] : file.figures) {
        const bool number = ordered_json::accept(value) && ordered_json::parse(value).is_number();
        figures[name] = number ? ordered_json::parse(value) : ordered_json(value);
      }
      files.back()["figures"] = figures;
    }
  }
  ordered_json document = {{"version", kRunReportVersion},
                           {"commandLine", report.commandLine},
                           {"platform", report.platform},
                           {"settingsFiles", report.settingsFiles},
                           {"totals", totals},
                           {"files", files}};
  if (!report.unreadableFolders.empty()) {
    ordered_json folders = ordered_json::array();
    for (const FolderReport& folder : report.unreadableFolders) {
      folders.push_back({{"path", folder.path}, {"reason", folder.reason}});
    }
    document["unreadableFolders"] = folders;
  }
  return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

FileReport File(std::string source, FileResult result, std::vector<std::string> warnings = {},
                std::vector<std::string> errors = {}) {
  FileReport file;
  file.source = std::move(source);
  file.output = file.source + ".out";
  file.converter = "ZurozidoVavidareTestA.dll";
  file.result = result;
  file.milliseconds = 4294967295u;
  file.outputBytes = 18446744073709551615ull;
  file.warnings = std::move(warnings);
  file.errors = std::move(errors);
  return file;
}

RunReport Report(std::vector<FileReport> files, std::vector<FolderReport> folders = {}) {
  RunReport report;
  report.commandLine = {"/threads", "assets/*.tif"};
  report.platform = "pc";
  report.settingsFiles = {"rc.ini"};
  report.files = std::move(files);
  report.unreadableFolders = std::move(folders);
  report.counts.counts[0] = report.files.size();
  report.counts.counts[6] = 3;
  return report;
}

TEST(RunReportTest, ReadsAsTheLibraryPrintsIt) {
  struct Case {
    const char* what;
    RunReport report;
  };
  RunReport bare;
  FileReport withFigures = File("m.obj", FileResult::Converted);
  withFigures.figures = {{"trianglesIn", "12"}, {"acmr", "0.75"}, {"levels", "6/3"}, {"none", "-"},
                         {"lead", "007"}, {"negative", "-2.5"}, {"point", "1."}, {"q\"", "x\ty"}};
  const Case cases[] = {
      {"a converter's figures", Report({withFigures, File("a.tif", FileResult::Converted)})},
      {"nothing at all", bare},
      {"no files", Report({})},
      {"plain files", Report({File("a.tif", FileResult::Converted), File("b/c.tif", FileResult::UpToDate)})},
      {"messages", Report({File("a.tif", FileResult::Failed, {"w1", "w2"}, {"e1"})})},
      {"escapes", Report({File("q\"uote\\back\tslash\n\x01\x1f\x7f/", FileResult::Ignored,
                               {"line\r\nbreak\b\f"})})},
      {"UTF-8 and not", Report({File("gr\xc3\xbc\xc3\x9f \xe2\x82\xac", FileResult::Copied),
                                File("bad\xff\xc3(\xe2\x82", FileResult::PassedOver)})},
      {"unreadable folders", Report({File("a.tif", FileResult::FromCache)},
                                    {{"locked", "Permission denied"}, {"x\"y", ""}})},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(RunReportJson(test.report), LibraryPrinted(test.report)) << test.what;
  }
}

// A report larger than one piece of writing reaches the file whole, in order.
TEST(RunReportTest, WritesALargeReportWhole) {
  std::vector<FileReport> files;
  for (int i = 0; i < 20000; ++i) {
    files.push_back(File("folder" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".tif",
                         FileResult::UpToDate));
  }
  const RunReport report = Report(std::move(files));
  const std::string expected = RunReportJson(report);
  ASSERT_GT(expected.size(), size_t{3} << 20);
  MemoryDisk disk;
  ASSERT_TRUE(disk.WriteFile("summary.json", "an older report, longer than nothing"));
  ASSERT_TRUE(WriteRunReport(disk, "summary.json", report));
  std::string written;
  ASSERT_TRUE(disk.ReadFile("summary.json", written));
  EXPECT_EQ(written, expected);
  EXPECT_EQ(expected, LibraryPrinted(report));
}

}  // namespace
