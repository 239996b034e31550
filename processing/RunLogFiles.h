// The run's three log files beside the executable.
#pragma once

#include <string>

#include "IConfig.h"
#include "log/Log.h"
#include "system/Disk.h"

/// Opens "rc_log.log" (unless the key "logfiles" is present), "rc_log_warnings.log" and
/// "rc_log_errors.log" in `folder` with mode "wb+" and hands them to `log`. A file that cannot
/// be opened stays closed; the first such file is said once on the console, the run goes on.
/// A `tag` (a farm's shard) goes into each name before ".log".
void OpenRunLogFiles(Disk& disk, RcLog& log, IConfig& config, const std::string& folder,
                     const std::string& tag = "");
