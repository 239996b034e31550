// Where a run's log and statistics files go: beside the executable, or the key "logfolder".
#pragma once

#include <string>

#include "IConfig.h"
#include "processing/RunContext.h"

/// Sets `run.logFolder` (ends in a separator) from the key "logfolder", creating it, or to the
/// executable's folder without the key; and `run.logTag` from the run's shard, so processes of
/// one farm writing one folder never share a file.
void DecideLogFolder(RunContext& run, IConfig& config);

/// The path of the log or statistics file `name` ("rc_log.log") of the run.
std::string LogFilePath(const RunContext& run, const std::string& name);
