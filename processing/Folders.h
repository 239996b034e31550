// Output folders, made on demand.
#pragma once

#include <string>

#include "IRCLog.h"
#include "system/Disk.h"

/// Creates `folder` and every missing parent; a folder that cannot be made is logged.
void CreateDirectoryPath(Disk& disk, IRCLog& log, const std::string& folder);
