#include "MeshPresetTable.h"

#include <charconv>
#include <cmath>

#include "plugin/KeyValueSink.h"
#include "base/AsciiCase.h"
#include "base/TextTrim.h"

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
                                                      "array",  "container", "wrap", "mipfilter", "cubesize", "rdo"};
  return keys;
}

void MeshPresetTable::Load(ICfgFile* file) {
  entries.clear();
  if (file == nullptr) return;
  for (unsigned index = 1;; ++index) {
    const char* name = file->GetSectionName(index);
    if (name == nullptr) break;
    if (*name == '\0' || FindByName(name) != nullptr) continue;
    KeyValueSink keys;
    file->CopySectionKeysToConfig(0, name, &keys);
    entries.push_back(ParseSection(name, keys));
  }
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

const MeshPresetTable::Entry* MeshPresetTable::FindByName(std::string_view name) const {
  for (const Entry& entry : entries) {
    if (EqualNoCase(entry.preset.name, name)) return &entry;
  }
  return nullptr;
}

const MeshPresetTable::Entry* MeshPresetTable::FindBySuffix(std::string_view baseName) const {
  for (const Entry& entry : entries) {
    for (const std::string& suffix : entry.preset.suffixes) {
      if (EndsWithNoCase(baseName, suffix)) return &entry;
    }
  }
  return nullptr;
}

bool MeshPresetTable::Choose(std::string_view forcedName, std::string_view baseName, MeshPreset& preset,
                             std::string& error) const {
  const Entry* entry = nullptr;
  if (!forcedName.empty()) {
    entry = FindByName(forcedName);
    if (entry == nullptr) {
      error = "unknown preset '" + std::string(forcedName) + "'";
      return false;
    }
  } else {
    entry = FindBySuffix(baseName);
    if (entry == nullptr) entry = FindByName("Default");
  }
  if (entry == nullptr) {
    preset = MeshPreset();
    return true;
  }
  if (!entry->error.empty()) {
    error = "preset '" + entry->preset.name + "': " + entry->error;
    return false;
  }
  preset = entry->preset;
  return true;
}
