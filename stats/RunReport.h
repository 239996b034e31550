// The machine-readable report of one run (/summary=<file.json>): what was asked, and what
// became of every input file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "system/Disk.h"

/// What became of one input file: each file of a run has exactly one of these, in the order the
/// run's counts are told.
enum class FileResult { Converted, FromCache, UpToDate, Copied, Ignored, PassedOver, Failed };
inline constexpr int kFileResultCount = 7;

/// The result's name in the report: "converted", "from-cache", "up-to-date", "copied",
/// "ignored", "passed-over", "failed".
const char* FileResultName(FileResult result);
/// The result's name among the report's totals ("fromCache", "upToDate", ...).
const char* FileResultTotalName(FileResult result);
/// The result's words in the run's split line ("from cache", "up to date", ...).
const char* FileResultWords(FileResult result);

/// The run's count of each result.
struct ResultCounts {
  size_t counts[kFileResultCount] = {};
  size_t operator[](FileResult result) const { return counts[static_cast<int>(result)]; }
  size_t Total() const;
};

/// "N converted, N from cache, N up to date, N copied, N ignored, N passed over, N failed",
/// the counts of zero left out except those of converted and failed.
std::string SplitLine(const ResultCounts& counts);

struct FileReport {
  std::string source;
  std::string output;     // empty when the file had none (ignored, passed over)
  std::string converter;  // the plug-in file that converted it; empty when none did
  FileResult result = FileResult::Failed;
  uint32_t milliseconds = 0;
  uint64_t outputBytes = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
  /// The converter's own figures for the file (statistics entries it added while converting
  /// it: name and value), in the order given; written only where there are any.
  std::vector<std::pair<std::string, std::string>> figures;
  /// The file's position in the run's list (orders the records; not written).
  uint64_t order = 0;
};

/// A folder of the sources that could not be read: its files are in no list.
struct FolderReport {
  std::string path;
  std::string reason;  // the system's words
};

struct RunReport {
  std::vector<std::string> commandLine;
  std::string platform;
  std::vector<std::string> settingsFiles;
  std::vector<FileReport> files;
  std::vector<FolderReport> unreadableFolders;
  /// The run's counts, as its split line tells them; the totals are these, whatever `files`
  /// holds (a run that stopped before its files were listed still counts them).
  ResultCounts counts;
};

/// The report as one JSON document of schema version kRunReportVersion (see the README).
std::string RunReportJson(const RunReport& report);
inline constexpr int kRunReportVersion = 1;

/// Writes RunReportJson to `path`; false when it cannot be written.
bool WriteRunReport(Disk& disk, const std::string& path, const RunReport& report);
