// The three statistics files a run leaves beside the executable.
#pragma once

#include <string>

#include "IRCLog.h"
#include "stats/Statistics.h"
#include "system/Disk.h"

/// Writes rc_stats_filedependencies.log, rc_stats_presetusage.log and rc_stats_filesizes_xls.log
/// into `folder` (ends in a separator) when `statistics` is enabled; a report that cannot be
/// opened is an error on `log` and does not stop the others. A `tag` (a farm's shard) goes into
/// each name before ".log".
void WriteStatisticsFiles(const Statistics& statistics, IRCLog& log, Disk& disk,
                          const std::string& folder, const std::string& tag = "");
