// Output folders, made on demand.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

#include "IRCLog.h"
#include "system/Disk.h"

/// Creates `folder` and every missing parent; a folder that cannot be made is logged, the first
/// one also as an error with the system's reason. False when `folder` does not exist after.
bool CreateDirectoryPath(Disk& disk, IRCLog& log, const std::string& folder);

/// The output folders of a run, made once: a folder that cannot be made is one error, and the
/// files of every later try fail with a short line referring to it.
class OutputFolders {
 public:
  /// CreateDirectoryPath of `folder`, unless it failed before in this run (then "The output
  /// folder ... could not be made (said above)" is logged). False when it does not exist.
  bool Make(Disk& disk, IRCLog& log, const std::string& folder);

 private:
  std::mutex mutex;  // held while a folder is made, so two files never both report it
  std::unordered_set<std::string> failed;
};
