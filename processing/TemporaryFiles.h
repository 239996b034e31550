// The temporaries of outputs (see include/TemporaryFileNames.h): stale ones deleted before an
// output is converted again, with each output folder listed once per run, not once per file.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "system/Disk.h"

/// The output file name a temporary name belongs to; empty when `name` is no temporary name.
std::string OutputOfTemporaryName(const std::string& name);

/// Deletes the temporaries beside `outputPath` found by listing its folder now; returns how many.
int DeleteTemporariesOf(Disk& disk, const std::string& outputPath);

class StaleTemporaries {
 public:
  /// Deletes the temporaries of `outputPath` that stood in its folder when the run first looked
  /// at that folder; returns how many were deleted.
  int DeleteFor(Disk& disk, const std::string& outputPath);

 private:
  std::mutex mutex;  // workers convert at once
  // Per output folder: output file name -> its temporaries.
  std::map<std::string, std::multimap<std::string, std::string>> folders;
};
