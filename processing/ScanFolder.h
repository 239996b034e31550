// Enumeration of the input files below a folder.
#pragma once

#include <string>
#include <vector>

#include "system/Disk.h"

/// Appends every file of `sourceFolder` (empty or ending in a separator) whose name matches
/// `pattern`, as a path relative to `sourceFolder`; with `recursive`, then the files of every
/// sub-folder not beginning with ".", depth first, in listing order. A folder reached twice (a
/// symbolic link loop) is scanned only once.
void ScanFolder(Disk& files, const std::string& sourceFolder, const std::string& pattern,
                std::vector<std::string>& fileList, bool recursive);
