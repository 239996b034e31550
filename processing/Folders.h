// Output folders, made on demand.
#pragma once

#include <string>

#include "IRCLog.h"
#include "system/Disk.h"

/// Creates `folder` and every missing parent; a folder that cannot be made is logged, the first
/// one also as an error with the system's reason. False when `folder` does not exist after.
bool CreateDirectoryPath(Disk& disk, IRCLog& log, const std::string& folder);
