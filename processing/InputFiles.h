// From the filespec of the command line to the list of input files.
#pragma once

#include <string>
#include <vector>

#include "system/Disk.h"
#include "IConfig.h"
#include "IRCLog.h"

/// Appends the input files named by `fileSpec` to `fileList`, relative to `sourceFolder`:
/// a path that does not exist is a folder and a pattern to scan; a folder is scanned with the
/// pattern of the key "file" ("*.*" without it); an existing file is the one entry.
void CollectInputFiles(Disk& files, IRCLog& log, IConfig& config,
                       const std::string& fileSpec, bool recursive,
                       std::vector<std::string>& fileList, std::string& sourceFolder);
