// The watch after a run's first pass (/watch, /watch=N): rc keeps running, and each settled
// burst of changes is converted as the build record says it must be, by the run's own pass.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "IConfig.h"
#include "plugins/ExtensionManager.h"
#include "processing/CompileRun.h"
#include "processing/InputFiles.h"
#include "processing/RunContext.h"

/// Seconds the watch lasts: 0 without a limit, negative without the key "watch" (no watch).
int WatchSeconds(IConfig* config, IRCLog& log);

/// A pass of the run over some of its files (relative to the run's source folder), with the
/// run's settings, record, threads, cache and logs; with no files, only the record's closing
/// work (/clean).
using ConvertPass = std::function<RunResult(const RunInputs& inputs)>;

struct WatchPlan {
  std::vector<std::string> fileSpecs;
  /// The first pass's inputs: the source folder and the files it found.
  const RunInputs* inputs = nullptr;
  std::string targetRoot;
  bool recursive = true;
  /// The preset file as "presetcfg" names it.
  std::string presetName;
  int seconds = 0;
};

/// What a watch asks of the process when it ends.
enum class WatchEnd { TimeUp, Restart, Failed };

/// Watches the inputs' folders, the record's dependencies, the preset file, rc.ini and the
/// plug-ins until the time is up (never without a limit; a stop signal ends the process) and
/// converts what each change affects. `result` (the first pass's) gets every later file's
/// outcome: a file's last one counts. Restart: rc.ini or a plug-in changed, which this
/// process cannot take in.
WatchEnd WatchRun(RunContext& run, ExtensionManager& registry, IConfig* config,
                  const WatchPlan& plan, const ConvertPass& pass, RunResult& result);
