// One compile run: from the filespec to the summary line.
#pragma once

#include "IConfig.h"
#include "plugins/ExtensionManager.h"
#include "processing/RunContext.h"
#include "stats/RunReport.h"

#include <string>
#include <utility>
#include <vector>

struct RunResult {
  /// At least one file counts as converted.
  bool anyConverted = false;
  /// The run ended early with its error, or a file failed for another reason than an "ignore"
  /// rule: the process then ends with status 1.
  bool failed = false;
  /// The preset file loaded (empty when none was).
  std::string presetFile;
  /// What became of every file, in the order of the run's list (only with the key "summary").
  std::vector<FileReport> files;
  /// The count of each outcome, as the split line tells them.
  ResultCounts counts;
  /// The source folders that could not be read.
  std::vector<FolderReport> unreadableFolders;
  /// The run ended before its files were converted (the record in use, no converter).
  bool stoppedEarly = false;
  /// A watch saw rc.ini or a plug-in change: the process should start again, watching for
  /// `restartSeconds` more (0: without a limit).
  bool restart = false;
  int restartSeconds = 0;
  /// (member, reader): the sources other files' conversions read with themselves, and those
  /// files (full paths, see processing/SourceSets.h), so a watch converts the reader when a
  /// member changes.
  std::vector<std::pair<std::string, std::string>> setMembers;
};

/// Recreates the log files in the executable's folder, loads the preset file, collects the
/// input files of every filespec and converts them, grouped by the converter
/// `registry` finds for each, then logs the summary.
RunResult CompileRun(RunContext& run, ExtensionManager& registry, IConfig* config,
                     const std::vector<std::string>& fileSpecs);
