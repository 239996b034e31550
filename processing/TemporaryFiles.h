// The temporaries of outputs (see include/TemporaryFileNames.h): stale ones deleted before an
// output is converted again, with each output folder listed once per run, not once per file;
// where the target root is the run's alone, every stale one in a folder the run lists, and with
// /clean every one below the target root.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "IRCLog.h"
#include "system/Disk.h"

/// The output file name a temporary name belongs to; empty when `name` is no temporary name.
std::string OutputOfTemporaryName(const std::string& name);

/// Deletes the temporaries beside `outputPath` found by listing its folder now; returns how many.
int DeleteTemporariesOf(Disk& disk, const std::string& outputPath);

class StaleTemporaries {
 public:
  /// How the run treats the target root's temporaries.
  struct Sweep {
    /// The run converts a shard: other shards may write into the same folders now.
    bool shard = false;
    /// The name of the record lock the run holds in the target root ("" without the record).
    std::string ownLock;
    /// /clean: every temporary below the target root goes now.
    bool clean = false;
    /// /n: listed, not deleted.
    bool listOnly = false;
  };
  /// Called once the target root is known, before any file is converted. Unless another rc
  /// works in the target root (its record lock held, or an unlocked shard run), the folders
  /// listed afterwards lose every temporary of the pattern last written before the run began,
  /// not only those of the output about to be converted (a copy of this run, or a writer that
  /// began just before it, may be writing one now).
  void Begin(Disk& disk, IRCLog& log, const std::string& targetRoot, const Sweep& sweep);
  /// Deletes the temporaries of `outputPath` that stood in its folder when the run first looked
  /// at that folder; returns how many were deleted.
  int DeleteFor(Disk& disk, const std::string& outputPath);

 private:
  std::mutex mutex;  // workers convert at once
  IRCLog* sweepLog = nullptr;  // set when whole folders are swept
  int64_t staleBefore = 0;     // what was last written before this (ns since 1970) is stale
  // Per output folder: output file name -> its temporaries.
  std::map<std::string, std::multimap<std::string, std::string>> folders;
};
