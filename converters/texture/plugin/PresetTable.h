// The presets of the run's preset configuration, and the choice of a preset for a file.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ICfgFile.h"
#include "conversion/TexturePreset.h"

class KeyValueSink;

/// The preset keys the run's options (command line, rc.ini) may set over the chosen preset's:
/// all but `suffixes`, which choose a preset.
inline constexpr std::array<const char*, 17> kPresetOptionKeys = {
    "format", "quality",   "mipmaps", "srgb",  "normalmap", "dx10",      "alphatest",
    "premultiply", "reduce", "container", "cube", "array", "mipfilter", "wrap", "cubesize", "rdo", "signed"};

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

  /// Sets the preset keys of `options` (the run's settings) over `preset`. False with `error`
  /// set when one has a bad value.
  static bool ApplyOptions(const KeyValueSink& options, TexturePreset& preset, std::string& error);

  size_t Size() const { return entries.size(); }

 private:
  struct Entry {
    TexturePreset preset;
    std::string error;  // why the section is unusable; empty when it is fine
  };

  static Entry ParseSection(const char* name, const KeyValueSink& keys);
  // Reads the preset keys of `keys` into `preset`; the reason a value is bad, naming it a
  // `noun` ("key", "option"), or empty.
  static std::string ApplyKeys(const char* noun, const KeyValueSink& keys, TexturePreset& preset);

  std::vector<Entry> entries;  // in file order, first section of each name only
};
