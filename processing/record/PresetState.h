// The run's preset file as build-record checks see it: the text of each section, a hash of
// what decides which section a file gets, and the names the file goes by.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "ICfgFile.h"
#include "system/Disk.h"

class PresetState {
 public:
  /// Reads every section of `presets` (may be null) once. `fileName` is the preset file as the
  /// key "presetcfg" gives it, `exeFolder` the folder it was loaded from.
  PresetState(Disk& disk, ICfgFile* presets, const std::string& fileName,
              const std::string& exeFolder);

  /// The lines of the first section `name` (any case) as "key=value\n"; false when none.
  bool SectionText(const std::string& name, std::string& text) const;
  /// Changes whenever a section is added, removed, renamed or reordered, or its "suffixes"
  /// (which the texture converter picks presets by) change: any of these can move a file to
  /// another preset.
  uint64_t ChoiceHash() const { return choiceHash; }
  /// Whether a dependency a converter reported names this preset file.
  bool IsPresetFile(const std::string& path) const;

 private:
  Disk& disk;
  std::unordered_map<std::string, std::string> sections;  // lower-case name -> text
  uint64_t choiceHash = 0;
  std::string fileName;
  std::string exeFolder;
  std::string absolutePath;
};
