// Small file helpers of per-file processing.
#pragma once

#include <string>

#include "system/Disk.h"

/// True when a file or a folder stands at `path`.
bool FileExists(Disk& disk, const std::string& path);

/// `path` relative to the current folder when it lies inside it, with the separators of its
/// absolute form; any other path (also the current folder itself) comes back as given. When the
/// current folder cannot be read, the absolute form comes back.
std::string MakeRelativeToCurrentDirectory(Disk& disk, const std::string& path);

/// The comparison behind MakeRelativeToCurrentDirectory over given texts: `absolutePath` is the
/// absolute form of `path` (empty when it could not be made), `currentFolder` the current folder
/// without trailing separator (empty when unknown). Characters compare exactly unless
/// `ignoreCase`; "/" and "\" always match each other.
std::string MakeRelativeToFolder(const std::string& path, const std::string& absolutePath,
                                 const std::string& currentFolder, bool ignoreCase);
