// One compile run: from the filespec to the summary line.
#pragma once

#include "IConfig.h"
#include "plugins/ExtensionManager.h"
#include "processing/RunContext.h"

struct RunResult {
  /// At least one file counts as converted.
  bool anyConverted = false;
  /// The run ended early with its error, or a file failed for another reason than an "ignore"
  /// rule: the process then ends with status 1.
  bool failed = false;
};

/// Recreates the log files in the executable's folder, loads the preset file, collects the
/// input files of `fileSpec` and converts them, grouped by the converter `registry` finds for
/// each, then logs the summary.
RunResult CompileRun(RunContext& run, ExtensionManager& registry, IConfig* config,
                     const char* fileSpec);
