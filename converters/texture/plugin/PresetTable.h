// The presets of the run's preset configuration, and the choice of a preset for a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ICfgFile.h"
#include "conversion/TexturePreset.h"

class KeyValueSink;

class PresetTable {
 public:
  /// Reads every named section of `file` as a preset (null: no presets). Replaces what was held.
  /// Keys other than the preset keys are left for other converters and ignored here.
  void Load(ICfgFile* file);

  /// The preset for a file with base name `baseName` (no folder, no extension): the preset
  /// named `forcedName` when that is not empty, else the first preset one of whose suffixes
  /// ends the base name, else the preset "Default", else the built-in default. False with
  /// `error` set when the named preset does not exist or the chosen one has a bad value.
  bool Choose(std::string_view forcedName, std::string_view baseName, TexturePreset& preset,
              std::string& error) const;

  size_t Size() const { return entries.size(); }

 private:
  struct Entry {
    TexturePreset preset;
    std::string error;  // why the section is unusable; empty when it is fine
  };

  static Entry ParseSection(const char* name, const KeyValueSink& keys);
  const Entry* FindByName(std::string_view name) const;
  const Entry* FindBySuffix(std::string_view baseName) const;

  std::vector<Entry> entries;  // in file order, first section of each name only
};
