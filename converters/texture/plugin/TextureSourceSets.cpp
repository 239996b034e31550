#include "plugin/TextureSourceSets.h"

#include <string_view>

#include "base/AsciiCase.h"
#include "plugin/FileAccess.h"
#include "plugin/KeyValueSink.h"
#include "plugin/TextureSetNames.h"

namespace {

std::string_view StemOf(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Only a name ending in "_px" or a digit can start a cube map or an array: most files need no
// preset to be told they read nothing else.
bool MayStartSet(std::string_view stem) {
  if (stem.empty()) return false;
  if (stem.back() >= '0' && stem.back() <= '9') return true;
  return stem.size() >= 3 && EqualNoCase(stem.substr(stem.size() - 3), "_px");
}

}  // namespace

TexturePreset OutputShapeOf(const PresetTable& presets, IConfig* config, const std::string& sourceFileName) {
  TexturePreset preset;
  std::string error;
  std::string forced;
  if (config != nullptr) config->GetKeyValue("preset", forced, ePriorityAny);
  if (!presets.Choose(forced, StemOf(sourceFileName), preset, error)) return TexturePreset();
  if (config == nullptr) return preset;
  KeyValueSink options;
  for (const char* key : {"container", "cube", "array"}) {
    std::string value;
    if (config->GetKeyValue(key, value, ePriorityAny)) options.SetConfigKey(0, key, value.c_str());
  }
  return PresetTable::ApplyOptions(options, preset, error) ? preset : TexturePreset();
}

std::vector<std::string> SetMemberNames(const TexturePreset& preset, const std::string& sourceFolder,
                                        const std::string& sourceFileName) {
  std::vector<std::string> names;
  if (preset.cube == preset.array) return names;  // neither, or both (refused by the conversion)
  std::string_view stem = StemOf(sourceFileName);
  std::string_view extension = std::string_view(sourceFileName).substr(stem.size());  // with its dot
  if (preset.cube) {
    for (const std::string& face : CubeFaceStems(stem)) names.push_back(face + std::string(extension));
    return names;
  }
  if (ArrayLayerStem(stem, 0).empty()) return names;
  names.push_back(sourceFileName);
  for (unsigned layer = 1; layer < kMaxArrayLayers; ++layer) {
    std::string name = ArrayLayerStem(stem, layer) + std::string(extension);
    if (!FileExists(sourceFolder + name)) break;
    names.push_back(std::move(name));
  }
  return names;
}

void TextureSourceSets::GetOtherSources(const char* sourcePath, IConfig* config, ICfgFile* presets,
                                        ISourceSink* sink) {
  if (sourcePath == nullptr || sink == nullptr) return;
  // Asked for every file of a run: most are told apart by their names alone, without a copy.
  const std::string_view path = sourcePath;
  const size_t separator = path.find_last_of("/\\");
  const size_t start = separator == std::string_view::npos ? 0 : separator + 1;
  if (!MayStartSet(StemOf(path.substr(start)))) return;
  // The preset file is the run's and does not change while it is asked about.
  if (!loaded || loadedFrom != presets) {
    table.Load(presets);
    loadedFrom = presets;
    loaded = true;
  }
  const std::string folder(path.substr(0, start));
  const std::string name(path.substr(start));
  const std::vector<std::string> names = SetMemberNames(OutputShapeOf(table, config, name), folder, name);
  for (size_t i = 1; i < names.size(); ++i) sink->AddSource((folder + names[i]).c_str());
}
