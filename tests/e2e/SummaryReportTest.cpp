// The JSON report of /summary=<file.json>: valid against the schema documented beside the
// README, and its totals the summary line's.
#include <cstdlib>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "E2eTest.h"

namespace {

class SummaryReportTest : public E2eTest {};

TEST_F(SummaryReportTest, ReportHoldsEveryFileAndTotalsThatMatchTheSummary) {
  SetUpCompileRun("[TestA]\next=tst,tga,dds\n", "ext_tga=ignore\next_dds=copy\n");
  WriteSources({"a.tst", "b.tst", "c.tst", "d.tga", "e.dds", "f.txt"});
  // b.tst is up to date from a first run.
  ASSERT_EQ(0, rc.Run({"src/b.tst", "/p=PC", "/targetroot=out"}).exitCode);
  SetLaterWriteTime(rc.Root() / "out/b.out", 100);
  const std::string report = (rc.Root() / "report.json").string();

  const RcResult result = rc.Run({"src", "/p=PC", "/threads=2", "/targetroot=out", "/test_fail=c.tst", "/test_warn=a.tst", "/test_error=c.tst",
                                  "/summary=" + report});

  ASSERT_EQ(1, result.exitCode) << result.out;
  const nlohmann::json json = nlohmann::json::parse(ReadFile(report));
  EXPECT_EQ(1, json["version"]);
  EXPECT_EQ("PC", json["platform"]);
  EXPECT_EQ("/summary=" + report, json["commandLine"].back());
  ASSERT_EQ(2u, json["settingsFiles"].size());
  EXPECT_EQ((rc.BinDir() / "presets.ini").string(), json["settingsFiles"][1]);

  // The files in the order of the run, each with its result.
  const struct {
    std::string source;
    std::string result;
    std::string converter;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
  } expected[] = {
      {"a.tst", "converted", "ZurozidoVavidareTestA.dll", {"test warning for a.tst"}, {}},
      {"b.tst", "up-to-date", "", {}, {}},
      {"c.tst", "failed", "ZurozidoVavidareTestA.dll", {},
       {"test error for c.tst", "failed to convert file"}},
      {"d.tga", "ignored", "", {}, {}},
      {"e.dds", "copied", "", {}, {}},
      {"f.txt", "passed-over", "", {}, {}},
  };
  std::map<std::string, nlohmann::json> bySource;
  for (const nlohmann::json& file : json["files"]) bySource[file["source"]] = file;
  ASSERT_EQ(std::size(expected), json["files"].size()) << json.dump(2);
  for (const auto& e : expected) {
    SCOPED_TRACE(e.source);
    const nlohmann::json& file = bySource[NativePath("src/" + e.source)];
    EXPECT_EQ(e.result, file["result"]);
    EXPECT_EQ(e.converter, file["converter"]);
    EXPECT_EQ(e.warnings, file["warnings"].get<std::vector<std::string>>());
    EXPECT_EQ(e.errors, file["errors"].get<std::vector<std::string>>());
  }
  const nlohmann::json& converted = bySource[NativePath("src/a.tst")];
  EXPECT_EQ(NativePath("out/a.out"), converted["output"]);
  EXPECT_EQ(std::filesystem::file_size(rc.Root() / "out/a.out"),
            converted["outputBytes"].get<uint64_t>());
  EXPECT_EQ(NativePath("out/e.dds"), bySource[NativePath("src/e.dds")]["output"]);

  // Totals: the summary's total, its list of files not converted (failed and ignored), and the
  // passed-over line.
  const nlohmann::json& totals = json["totals"];
  const std::vector<std::string> out = WithoutTimeText(WithoutKeyNotes(Out(result)));
  const int summaryTotal = NumberBetween(
      [&] {
        for (const std::string& line : out) {
          if (line.find(" files converted. Couldn't convert") != std::string::npos) return line;
        }
        return std::string();
      }(),
      Msg("4 of "), " files converted. Couldn't convert the following files:");
  EXPECT_EQ(summaryTotal, totals["files"].get<int>()) << result.out;
  EXPECT_EQ(summaryTotal - 4, totals["failed"].get<int>() + totals["ignored"].get<int>());
  EXPECT_EQ(1, CountLines(out, Msg("Passed over " + std::to_string(totals["passedOver"].get<int>()) +
                                   " file that no converter handles for PC: .txt (1)")));
  int sum = 0;
  for (const char* key : {"converted", "upToDate", "copied", "ignored", "passedOver", "failed"}) {
    EXPECT_EQ(1, totals[key].get<int>()) << key;
    sum += totals[key].get<int>();
  }
  EXPECT_EQ(summaryTotal, sum);

#ifndef _WIN32
  // The schema the README documents accepts the report.
  const std::string schema = std::string(RC_SOURCE_DIR) + "/docs/summary.schema.json";
  const std::string check =
      "/usr/bin/python3 -c 'import json, sys, jsonschema; "
      "jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])))' " +
      ShellQuote(schema) + " " + ShellQuote(report);
  EXPECT_EQ(0, std::system(check.c_str()));
  // And the schema is no rubber stamp: a report with an unknown result fails it.
  nlohmann::json broken = json;
  broken["files"][0]["result"] = "done";
  const std::string brokenPath = (rc.Root() / "broken.json").string();
  WriteTextFile(brokenPath, broken.dump());
  const std::string brokenCheck =
      "/usr/bin/python3 -c 'import json, sys, jsonschema; "
      "jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])))' " +
      ShellQuote(schema) + " " + ShellQuote(brokenPath) + " 2>/dev/null";
  EXPECT_NE(0, std::system(brokenCheck.c_str()));
#endif
}

TEST_F(SummaryReportTest, AReportThatCannotBeWrittenFailsTheRun) {
  SetUpCompileRun();
  WriteSources({"a.tst"});
  std::filesystem::create_directories(rc.Root() / "report.json");

  const RcResult result = rc.Run({"src", "/p=PC", "/summary=report.json"});

  EXPECT_EQ(1, CountLines(Out(result), "E: Cannot write the summary report.json")) << result.out;
  EXPECT_EQ(1, result.exitCode);
}

}  // namespace
