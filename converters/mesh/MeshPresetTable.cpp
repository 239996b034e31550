#include "MeshPresetTable.h"

#include <charconv>
#include <cmath>

#include "plugin/KeyValueSink.h"
#include "base/AsciiCase.h"
#include "base/TextTrim.h"
#include "common/PresetChoice.h"

namespace {

constexpr unsigned kMostLods = 8;

bool ParseFlag(std::string_view text, bool& value) {
  static constexpr std::string_view kTrue[] = {"1", "true", "yes", "on"};
  static constexpr std::string_view kFalse[] = {"0", "false", "no", "off"};
  for (std::string_view word : kTrue) {
    if (EqualNoCase(text, word)) return value = true, true;
  }
  for (std::string_view word : kFalse) {
    if (EqualNoCase(text, word)) return value = false, true;
  }
  return false;
}

bool ParseFloat(std::string_view text, float& value) {
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(value);
}

bool ParseLods(std::string_view text, unsigned& value) {
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc() && end == text.data() + text.size() && !text.empty() && value <= kMostLods;
}

std::string BadValue(const std::string& key, const std::string& value, const char* expected) {
  return "key '" + key + "' has the value '" + value + "' (expected " + expected + ")";
}

}  // namespace

const std::vector<std::string_view>& TextureConverterPresetKeys() {
  static const std::vector<std::string_view> keys = {"format", "quality", "dx10",   "alphatest", "premultiply",
                                                      "mipmaps", "srgb",  "normalmap", "reduce", "cube",
                                                      "array",  "container", "wrap", "mipfilter", "cubesize", "rdo", "signed"};
  return keys;
}

void MeshPresetTable::Load(ICfgFile* file) {
  LoadPresetEntries(file, entries, [file](const char* name) {
    KeyValueSink keys;
    file->CopySectionKeysToConfig(0, name, &keys);
    return ParseSection(name, keys);
  });
}

MeshPresetTable::Entry MeshPresetTable::ParseSection(const char* name, const KeyValueSink& keys) {
  Entry entry;
  MeshPreset& preset = entry.preset;
  preset.name = name;
  for (const auto& [key, rawValue] : keys.Pairs()) {
    const std::string_view value = TrimBlanks(rawValue);
    std::string problem;
    if (EqualNoCase(key, "suffixes")) {
      preset.suffixes = SplitCommaList(value);
    } else if (EqualNoCase(key, "lods")) {
      if (!ParseLods(value, preset.lods)) problem = BadValue(key, rawValue, "a count of levels from 0 to 8");
    } else if (EqualNoCase(key, "lodratio")) {
      if (!ParseFloat(value, preset.lodRatio) || !(preset.lodRatio > 0.0f && preset.lodRatio < 1.0f)) {
        problem = BadValue(key, rawValue, "a share of triangles above 0 and below 1, such as 0.5");
      }
    } else if (EqualNoCase(key, "quantize")) {
      if (!ParseFlag(value, preset.quantize)) problem = BadValue(key, rawValue, "0 or 1");
    } else if (EqualNoCase(key, "compress")) {
      if (!ParseFlag(value, preset.compress)) problem = BadValue(key, rawValue, "0 or 1");
    } else if (EqualNoCase(key, "scale")) {
      if (!ParseFloat(value, preset.scale) || !(preset.scale > 0.0f)) {
        problem = BadValue(key, rawValue, "a factor above 0, such as 0.01 for centimetres to metres");
      }
    } else if (EqualNoCase(key, "upaxis")) {
      if (EqualNoCase(value, "y")) {
        preset.upAxis = UpAxis::Y;
      } else if (EqualNoCase(value, "z")) {
        preset.upAxis = UpAxis::Z;
      } else {
        problem = BadValue(key, rawValue, "y or z, the source's up axis");
      }
    } else {
      bool otherConverters = false;
      for (std::string_view other : TextureConverterPresetKeys()) otherConverters = otherConverters || EqualNoCase(key, other);
      if (!otherConverters) problem = "unknown key '" + key + "' with the value '" + rawValue + "'";
    }
    if (!problem.empty()) {
      entry.error = problem;
      return entry;
    }
  }
  return entry;
}

bool MeshPresetTable::Choose(std::string_view forcedName, std::string_view baseName, MeshPreset& preset,
                             std::string& error) const {
  const Entry* entry = nullptr;
  if (!ChoosePresetEntry(entries, forcedName, baseName, entry, error)) return false;
  preset = entry != nullptr ? entry->preset : MeshPreset();
  return true;
}
