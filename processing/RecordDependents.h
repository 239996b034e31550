// The build record turned around for a watch: for a file that changed, the sources whose
// outputs were made from it; for a preset file that changed, the sources of the presets that
// did.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "processing/record/BuildRecord.h"
#include "processing/record/PresetState.h"

class RecordDependents {
 public:
  RecordDependents() = default;
  /// Reads the record at `path` (a missing one is empty). Nothing is locked or written: the
  /// record is only looked at.
  static RecordDependents Read(Disk& disk, const std::string& path);
  explicit RecordDependents(std::vector<RecordEntry> entries);

  /// The sources (absolute) whose conversion reported `path` as a dependency.
  const std::vector<std::string>& DependentsOf(const std::string& path) const;
  /// The output recorded for `source`; empty when there is none.
  std::string OutputOf(const std::string& source) const;
  /// The sources whose preset reads differently in `presets` than when they were converted
  /// (their section edited or gone, or what picks a preset changed).
  std::vector<std::string> PresetChanged(const PresetState& presets) const;
  /// The folders the dependencies are in, each once.
  std::vector<std::string> DependencyFolders() const;

 private:
  std::vector<RecordEntry> entries;
  std::unordered_map<std::string, std::vector<std::string>> dependents;
  std::unordered_map<std::string, size_t> bySource;
};
