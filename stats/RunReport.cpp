#include "stats/RunReport.h"

#include <nlohmann/json.hpp>

const char* FileResultTotalName(FileResult result) {
  switch (result) {
    case FileResult::Converted: return "converted";
    case FileResult::FromCache: return "fromCache";
    case FileResult::UpToDate: return "upToDate";
    case FileResult::Copied: return "copied";
    case FileResult::Ignored: return "ignored";
    case FileResult::PassedOver: return "passedOver";
    case FileResult::Failed: break;
  }
  return "failed";
}

const char* FileResultWords(FileResult result) {
  switch (result) {
    case FileResult::Converted: return "converted";
    case FileResult::FromCache: return "from cache";
    case FileResult::UpToDate: return "up to date";
    case FileResult::Copied: return "copied";
    case FileResult::Ignored: return "ignored";
    case FileResult::PassedOver: return "passed over";
    case FileResult::Failed: break;
  }
  return "failed";
}

size_t ResultCounts::Total() const {
  size_t total = 0;
  for (size_t count : counts) total += count;
  return total;
}

std::string SplitLine(const ResultCounts& counts) {
  std::string line;
  for (int i = 0; i < kFileResultCount; ++i) {
    const FileResult result = static_cast<FileResult>(i);
    const size_t count = counts[result];
    if (count == 0 && result != FileResult::Converted && result != FileResult::Failed) continue;
    if (!line.empty()) line += ", ";
    line += std::to_string(count);
    line += ' ';
    line += FileResultWords(result);
  }
  return line;
}

const char* FileResultName(FileResult result) {
  switch (result) {
    case FileResult::Converted: return "converted";
    case FileResult::FromCache: return "from-cache";
    case FileResult::UpToDate: return "up-to-date";
    case FileResult::Copied: return "copied";
    case FileResult::Ignored: return "ignored";
    case FileResult::PassedOver: return "passed-over";
    case FileResult::Failed: break;
  }
  return "failed";
}

std::string RunReportJson(const RunReport& report) {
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
  }
  ordered_json document = {{"version", kRunReportVersion},
                           {"commandLine", report.commandLine},
                           {"platform", report.platform},
                           {"settingsFiles", report.settingsFiles},
                           {"totals", totals},
                           {"files", files}};
  // Only when there is one, so a report of a readable tree stays as it was.
  if (!report.unreadableFolders.empty()) {
    ordered_json folders = ordered_json::array();
    for (const FolderReport& folder : report.unreadableFolders) {
      folders.push_back({{"path", folder.path}, {"reason", folder.reason}});
    }
    document["unreadableFolders"] = folders;
  }
  // File names are bytes, not always UTF-8: a byte that is not is replaced, not a failure.
  return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

bool WriteRunReport(Disk& disk, const std::string& path, const RunReport& report) {
  return disk.WriteFile(path, RunReportJson(report));
}
