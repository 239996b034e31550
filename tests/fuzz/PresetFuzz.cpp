// The texture converter's preset file on arbitrary bytes: read by the host's ini reader (as the
// run loads it), every section turned into a preset, then a preset chosen by name and by suffix.
// The first line of the input is the base name of the file the preset is chosen for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "NullDisk.h"
#include "plugin/PresetTable.h"
#include "config/CfgFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = text.find('\n');
  const std::string_view baseName = text.substr(0, lineEnd == std::string_view::npos ? 0 : lineEnd);

  NullDisk disk;
  CfgFile file(disk);
  file.Parse(text.data(), text.size());
  PresetTable presets;
  presets.Load(&file);

  TexturePreset preset;
  std::string error;
  presets.Choose("", baseName, preset, error);
  for (unsigned i = 0;; ++i) {
    const char* name = file.GetSectionName(i);
    if (name == nullptr) break;
    presets.Choose(name, baseName, preset, error);
  }
  presets.Choose("Default", baseName, preset, error);
  return 0;
}
