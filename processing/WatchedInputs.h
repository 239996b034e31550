// What the filespecs of a run name, as a watch sees them: the folders to watch, and whether a
// path that changed is one of the run's inputs (the same rules as the scan that found them).
#pragma once

#include <string>
#include <vector>

#include "IConfig.h"
#include "system/Disk.h"

class WatchedInputs {
 public:
  /// `sourceFolder`: the folder the run's entries are relative to.
  WatchedInputs(Disk& disk, IConfig& config, const std::vector<std::string>& fileSpecs,
                bool recursive, const std::string& sourceFolder);

  struct Root {
    std::string folder;  // absolute, no trailing separator
    bool recursive = false;
  };
  /// The folders to watch, each once.
  std::vector<Root> Roots() const;
  /// True when a filespec takes `path` (absolute), with `entry` its path relative to the
  /// source folder.
  bool EntryOf(const std::string& path, std::string& entry) const;
  /// The inputs now in `folder` (absolute) and below it, as entries: a folder made or moved in.
  std::vector<std::string> EntriesIn(const std::string& folder) const;
  /// Every input now, as entries (after lost events).
  std::vector<std::string> AllEntries() const;
  /// The absolute path of an entry.
  std::string PathOf(const std::string& entry) const { return sourceFolder + entry; }

 private:
  struct Scope {
    std::string folder;  // absolute, ends in a separator
    std::string pattern;
    bool recursive = false;
    std::string file;  // a filespec naming one file: its absolute path
  };
  bool ScopeTakes(const Scope& scope, const std::string& path) const;
  bool StartsWith(const std::string& text, const std::string& prefix) const;

  Disk& disk;
  std::string sourceFolder;  // absolute, ends in a separator
  std::vector<Scope> scopes;
  bool ignoreCase = false;
};
