// The mesh presets of the run's preset configuration, and the choice of a preset for a model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ICfgFile.h"
#include "MeshPreset.h"

class KeyValueSink;

/// The texture converter's preset keys. It shares the preset file, and a section may serve
/// textures and models alike: these are not misspelt mesh keys.
const std::vector<std::string_view>& TextureConverterPresetKeys();

class MeshPresetTable {
 public:
  /// Reads every named section of `file` as a preset (null: no presets). Replaces what was held.
  void Load(ICfgFile* file);

  /// The preset for a model with base name `baseName`: the one named `forcedName` when that is
  /// not empty, else the first whose suffix ends the base name, else "Default", else the
  /// built-in default. False with `error` set when the named preset does not exist, or the
  /// chosen one holds a key no converter knows or a mesh key with a bad value.
  bool Choose(std::string_view forcedName, std::string_view baseName, MeshPreset& preset,
              std::string& error) const;

 private:
  struct Entry {
    MeshPreset preset;
    std::string error;  // why the section is unusable for a model; empty when it is fine
  };

  static Entry ParseSection(const char* name, const KeyValueSink& keys);

  std::vector<Entry> entries;  // in file order, first section of each name only
};
