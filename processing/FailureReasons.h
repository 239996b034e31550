// Why a file fails where no converter says it: a source its folder lists that cannot be read, a
// converter that reports success but leaves no output, memory running out. Each is an error of
// the file's own block, so the logs and the run's report give the reason.
#pragma once

#include <cstddef>
#include <string>

#include "log/Log.h"
#include "processing/PluginCallScope.h"
#include "system/Disk.h"

/// Logs why `sourcePath`, listed as a file, cannot be read: a symbolic link that leads to no file
/// (to nothing, or round a loop of links) or the system's reason (removed since it was listed).
void ReportUnreadableSource(RcLog& log, Disk& disk, const std::string& sourcePath);

/// True when `outputPath` is a file after `Process` reported success; otherwise one error
/// through `scope` naming the converter, the output it should have written and the file. The
/// output's size goes to `bytes` (when given) from the same look.
bool OutputWasWritten(Disk& disk, PluginCallScope& scope, const std::string& outputPath,
                      uint64_t* bytes = nullptr);

/// "not enough memory to convert <sourcePath> (needs about N MB)" as an error of the file, N the
/// size of the allocation that failed (rounded up; the part without it when not known).
void ReportOutOfMemory(RcLog& log, const std::string& sourcePath, size_t neededBytes);
