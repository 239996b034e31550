// The machine-readable report of one run (/summary=<file.json>): what was asked, and what
// became of every input file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/Disk.h"

/// What became of one input file.
enum class FileResult { Converted, UpToDate, Copied, Ignored, PassedOver, Failed };
inline constexpr int kFileResultCount = 6;

/// The result's name in the report: "converted", "up-to-date", "copied", "ignored",
/// "passed-over", "failed".
const char* FileResultName(FileResult result);

struct FileReport {
  std::string source;
  std::string output;     // empty when the file had none (ignored, passed over)
  std::string converter;  // the plug-in file that converted it; empty when none did
  FileResult result = FileResult::Failed;
  uint32_t milliseconds = 0;
  uint64_t outputBytes = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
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
};

/// The report as one JSON document of schema version kRunReportVersion (see the README).
std::string RunReportJson(const RunReport& report);
inline constexpr int kRunReportVersion = 1;

/// Writes RunReportJson to `path`; false when it cannot be written.
bool WriteRunReport(Disk& disk, const std::string& path, const RunReport& report);
