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

// The counts of a split line "2 converted, 1 up to date, 0 failed" by the report's total names.
std::map<std::string, int> SplitCounts(const std::string& line) {
  static const std::map<std::string, std::string> kTotalOf = {
      {"converted", "converted"}, {"from cache", "fromCache"}, {"up to date", "upToDate"},
      {"copied", "copied"},       {"ignored", "ignored"},      {"passed over", "passedOver"},
      {"failed", "failed"}};
  std::map<std::string, int> counts;
  for (const auto& [words, total] : kTotalOf) counts[total] = 0;
  size_t start = line.find_first_not_of(' ');
  while (start != std::string::npos && start < line.size()) {
    size_t end = line.find(", ", start);
    if (end == std::string::npos) end = line.size();
    const std::string part = line.substr(start, end - start);
    const size_t blank = part.find(' ');
    const auto found = kTotalOf.find(part.substr(blank + 1));
    if (blank == std::string::npos || found == kTotalOf.end()) return {};
    counts[found->second] = std::stoi(part.substr(0, blank));
    start = end + 2;
  }
  return counts;
}

// The split line after the summary and the report's totals tell the same counts, whatever the
// mode: timestamps or the build record, one thread or eight, all up to date, failures, ignored,
// copied and passed-over files, cache hits.
TEST_F(SummaryReportTest, TheSplitLineTellsTheReportsTotalsInEveryMode) {
  SetUpCompileRun("[TestA]\next=tst,tga,dds\n", "ext_tga=ignore\next_dds=copy\n");
  WriteSources({"a.tst", "b.tst", "c.tst", "d.tga", "e.dds", "f.txt"});
  const std::string report = (rc.Root() / "report.json").string();
  const std::string cache = "/cache=" + (rc.Root() / "cache").string();
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool freshOutputs;  // the outputs are deleted first (else made newer than their sources)
    std::string split;
    int exitCode;
  } cases[] = {
      {"first run", {"/test_fail=c.tst"}, true,
       "2 converted, 1 copied, 1 ignored, 1 passed over, 1 failed", 1},
      {"again on eight threads", {"/threads=8", "/test_fail=c.tst"}, false,
       "0 converted, 2 up to date, 1 copied, 1 ignored, 1 passed over, 1 failed", 1},
      {"record, first", {"/record=1"}, false,
       "3 converted, 1 copied, 1 ignored, 1 passed over, 0 failed", 0},
      {"record, all up to date", {"/record=1"}, false,
       "0 converted, 3 up to date, 1 copied, 1 ignored, 1 passed over, 0 failed", 0},
      {"record on eight threads, all up to date", {"/record=1", "/threads=8"}, false,
       "0 converted, 3 up to date, 1 copied, 1 ignored, 1 passed over, 0 failed", 0},
      {"cache, filled", {cache}, true,
       "3 converted, 1 copied, 1 ignored, 1 passed over, 0 failed", 0},
      {"cache, hits", {cache, "/threads=8"}, true,
       "0 converted, 3 from cache, 1 copied, 1 ignored, 1 passed over, 0 failed", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.freshOutputs) std::filesystem::remove_all(rc.Root() / "out");
    for (const char* output : {"out/a.out", "out/b.out", "out/c.out"}) {
      if (!c.freshOutputs && std::filesystem::exists(rc.Root() / output)) {
        SetLaterWriteTime(rc.Root() / output, 100);
      }
    }
    std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out", "/summary=" + report};
    Append(args, c.options);
    const RcResult result = rc.Run(args);
    if (RanOnOneCore(result)) continue;
    if (CountContaining(Out(result), " ignored: ") > 0) continue;  // a build without a cache
    const std::vector<std::string> out = Out(result);
    const int split = IndexOf(out, Msg(c.split));
    ASSERT_NE(-1, split) << result.out;
    EXPECT_EQ(c.exitCode, result.exitCode) << result.out;
    const nlohmann::json totals = nlohmann::json::parse(ReadFile(report))["totals"];
    int files = 0;
    for (const auto& [name, count] : SplitCounts(out[split])) {
      EXPECT_EQ(count, totals[name].get<int>()) << name;
      files += count;
    }
    EXPECT_EQ(files, totals["files"].get<int>());
  }
  // Each shard of a farm run: its split and its own report tell its part, and the parts add up
  // to the run.
  std::filesystem::remove_all(rc.Root() / "out");
  int shardFiles = 0;
  for (const char* shard : {"0", "1"}) {
    SCOPED_TRACE(shard);
    const RcResult result = rc.Run({"src", "/p=PC", "/targetroot=out", "/summary=" + report,
                                    std::string("/shard=") + shard + "/2"});
    std::map<std::string, int> counts;
    for (const std::string& line : Out(result)) {
      if (line.find(" failed") != std::string::npos && !SplitCounts(line).empty()) {
        counts = SplitCounts(line);
      }
    }
    ASSERT_FALSE(counts.empty()) << result.out;
    const std::string tagged = (rc.Root() / ("report.shard" + std::string(shard) + "of2.json")).string();
    const nlohmann::json totals = nlohmann::json::parse(ReadFile(tagged))["totals"];
    int files = 0;
    for (const auto& [name, count] : counts) {
      EXPECT_EQ(count, totals[name].get<int>()) << name;
      files += count;
    }
    EXPECT_EQ(files, totals["files"].get<int>());
    shardFiles += files;
  }
  EXPECT_EQ(6, shardFiles);
}

// On threads, dealt or balanced, with or without the build record, the report is the one of the
// same run on one thread but for the times each file took and the command line.
TEST_F(SummaryReportTest, AThreadedRunsReportIsTheOneThreadRunsApartFromTimes) {
  SetUpCompileRun("[TestA]\next=tst,tga,dds\n", "ext_tga=ignore\next_dds=copy\n");
  std::vector<std::string> names;
  for (const char* folder : {"", "a/", "a/b/", "c/"}) {
    for (int i = 0; i < 6; ++i) names.push_back(std::string(folder) + "f" + std::to_string(i) + ".tst");
    names.push_back(std::string(folder) + "g.tga");
    names.push_back(std::string(folder) + "h.dds");
    names.push_back(std::string(folder) + "i.txt");
  }
  WriteSources(names);
  const std::string report = (rc.Root() / "report.json").string();
  const auto reportOf = [&](const std::vector<std::string>& options) {
    // Outputs made in the second their sources were are not up to date by their times.
    if (std::filesystem::exists(rc.Root() / "out")) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(rc.Root() / "out")) {
        if (entry.path().extension() == ".out") SetLaterWriteTime(entry.path(), 100);
      }
    }
    std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out", "/test_fail=f2.tst",
                                     "/test_warn=f4.tst", "/test_error=f2.tst",
                                     "/summary=" + report};
    Append(args, options);
    const RcResult result = rc.Run(args);
    EXPECT_EQ(1, result.exitCode) << result.out;
    nlohmann::json json = nlohmann::json::parse(ReadFile(report));
    json.erase("commandLine");
    for (nlohmann::json& file : json["files"]) file["timeMs"] = 0;
    return std::make_pair(json, RanOnOneCore(result));
  };
  const struct {
    const char* name;
    std::vector<std::string> options;
  } runs[] = {
      {"converting", {"/refresh"}},
      {"up to date", {}},
      {"record, converting", {"/record=1", "/refresh"}},
      {"record, up to date", {"/record=1"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const nlohmann::json one = reportOf(run.options).first;
    ASSERT_EQ(names.size(), one["files"].size());
    for (const std::vector<std::string>& threads :
         {std::vector<std::string>{"/threads=4"}, std::vector<std::string>{"/threads=4", "/balance"}}) {
      std::vector<std::string> options = run.options;
      Append(options, threads);
      const auto [threaded, oneCore] = reportOf(options);
      if (oneCore) GTEST_SKIP() << "one core: no workers";
      EXPECT_EQ(one, threaded) << threads.back();
    }
  }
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
