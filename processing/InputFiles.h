// From the filespec of the command line to the list of input files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/RunReport.h"
#include "system/Disk.h"
#include "IConfig.h"
#include "IRCLog.h"

/// Appends the input files named by `fileSpec` to `fileList`, relative to `sourceFolder`:
/// a path that does not exist is a folder and a pattern to scan; a folder is scanned with the
/// pattern of the key "file" ("*.*" without it); an existing file is the one entry.
/// With `sizes`, the files' sizes alongside where the scan tells them all (see ScanFolder);
/// `threads` is how many threads the scan may list folders on.
void CollectInputFiles(Disk& files, IRCLog& log, IConfig& config,
                       const std::string& fileSpec, bool recursive,
                       std::vector<std::string>& fileList, std::string& sourceFolder,
                       std::vector<uint64_t>* sizes = nullptr,
                       std::vector<FolderReport>* unreadable = nullptr, unsigned threads = 1);

/// The input files of a whole run: every entry relative to one source folder.
struct RunInputs {
  std::string sourceFolder;
  std::vector<std::string> files;
  /// Each file's size in bytes, alongside `files`, where the folder listings told them all
  /// without a call per file (Windows); else empty.
  std::vector<uint64_t> sizes;
  /// For each filespec that matched nothing, a line saying where it was looked for.
  std::vector<std::string> unmatched;
  /// The folders that could not be read (an error each, logged by the scan).
  std::vector<FolderReport> unreadableFolders;
};

/// The union of the files of every filespec (none: the one empty filespec), each
/// once, in the order given, each filespec collected as CollectInputFiles does. When the
/// filespecs' folders differ, the entries are relative to the folders' common parent, so
/// sub-folders are mirrored below a target root as they stand on disk.
RunInputs CollectRunInputs(Disk& files, IRCLog& log, IConfig& config,
                           const std::vector<std::string>& fileSpecs, bool recursive,
                           unsigned threads = 1);
