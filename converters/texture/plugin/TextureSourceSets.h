// Which sources one texture's conversion reads: the shape of its output (cube map, array,
// container) from its preset and the run's options, the names of a cube map's faces or an
// array's layers, and the host's question about them asked before the run schedules its files.
#pragma once

#include <string>
#include <vector>

#include "ICfgFile.h"
#include "IConfig.h"
#include "ISourceSets.h"
#include "conversion/TexturePreset.h"
#include "plugin/PresetTable.h"

/// The preset of `sourceFileName` (no folder) as far as the output's name and its members depend
/// on it (container, cube, array): the preset `presets` choose (the key `preset` of `config`
/// forcing one), then those keys of `config` over it. A preset that cannot be chosen or a bad
/// value gives the built-in default (the conversion then fails with the reason).
TexturePreset OutputShapeOf(const PresetTable& presets, IConfig* config, const std::string& sourceFileName);

/// The names (no folder) of the sources a cube map or array of `preset` made from
/// `sourceFileName` reads, the file itself first: the six faces (whether or not they exist), or
/// the layers numbered from it up to the first missing from `sourceFolder` (ending in a
/// separator or empty). Empty when the preset is neither, or the name cannot start one.
std::vector<std::string> SetMemberNames(const TexturePreset& preset, const std::string& sourceFolder,
                                        const std::string& sourceFileName);

/// The host's question (include/ISourceSets.h), asked on the run's thread only.
class TextureSourceSets final : public ISourceSets {
 public:
  void GetOtherSources(const char* sourcePath, IConfig* config, ICfgFile* presets, ISourceSink* sink) override;

 private:
  PresetTable table;
  const ICfgFile* loadedFrom = nullptr;
  bool loaded = false;
};
