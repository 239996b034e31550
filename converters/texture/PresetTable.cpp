#include "PresetTable.h"

#include <charconv>

#include "KeyValueSink.h"
#include "base/AsciiCase.h"
#include "base/TextTrim.h"

namespace {

// The same words the settings store accepts as flags, plus plain numbers.
bool ParseFlag(std::string_view text, bool& value) {
  static constexpr std::string_view kTrue[] = {"true", "yes", "enable", "y", "t"};
  static constexpr std::string_view kFalse[] = {"false", "no", "disable", "n", "f"};
  for (std::string_view word : kTrue) {
    if (EqualNoCase(text, word)) {
      value = true;
      return true;
    }
  }
  for (std::string_view word : kFalse) {
    if (EqualNoCase(text, word)) {
      value = false;
      return true;
    }
  }
  int number = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (failure != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  value = number != 0;
  return true;
}

bool ParseCount(std::string_view text, unsigned& value) {
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string BadValue(const char* key, const std::string& value, const char* expected) {
  return "key '" + std::string(key) + "' has the value '" + value + "' (expected " + expected + ")";
}

}  // namespace

void PresetTable::Load(ICfgFile* file) {
  entries.clear();
  if (file == nullptr) return;
  for (unsigned index = 1;; ++index) {
    const char* name = file->GetSectionName(index);
    if (name == nullptr) break;
    // Lookups by name reach only the first section of a name; later ones are shadowed.
    if (*name == '\0' || FindByName(name) != nullptr) continue;
    KeyValueSink keys;
    file->CopySectionKeysToConfig(0, name, &keys);
    entries.push_back(ParseSection(name, keys));
  }
}

PresetTable::Entry PresetTable::ParseSection(const char* name, const KeyValueSink& keys) {
  Entry entry;
  TexturePreset& preset = entry.preset;
  preset.name = name;
  if (const std::string* value = keys.Find("suffixes")) preset.suffixes = SplitCommaList(*value);

  if (const std::string* value = keys.Find("format")) {
    std::optional<TextureFormat> format = ParseTextureFormat(TrimBlanks(*value));
    if (!format) {
      entry.error = BadValue("format", *value, "RGBA8, BC1, BC3, BC4, BC5 or auto");
      return entry;
    }
    preset.format = *format;
  }
  struct FlagKey {
    const char* key;
    bool* target;
  };
  for (FlagKey flag : {FlagKey{"mipmaps", &preset.mipmaps}, FlagKey{"srgb", &preset.srgb},
                       FlagKey{"normalmap", &preset.normalMap}}) {
    const std::string* value = keys.Find(flag.key);
    if (value != nullptr && !ParseFlag(TrimBlanks(*value), *flag.target)) {
      entry.error = BadValue(flag.key, *value, "0 or 1");
      return entry;
    }
  }
  if (const std::string* value = keys.Find("reduce")) {
    if (!ParseCount(TrimBlanks(*value), preset.reduce)) {
      entry.error = BadValue("reduce", *value, "a count of halvings, 0 or more");
      return entry;
    }
  }
  return entry;
}

const PresetTable::Entry* PresetTable::FindByName(std::string_view name) const {
  for (const Entry& entry : entries) {
    if (EqualNoCase(entry.preset.name, name)) return &entry;
  }
  return nullptr;
}

const PresetTable::Entry* PresetTable::FindBySuffix(std::string_view baseName) const {
  for (const Entry& entry : entries) {
    for (const std::string& suffix : entry.preset.suffixes) {
      if (EndsWithNoCase(baseName, suffix)) return &entry;
    }
  }
  return nullptr;
}

bool PresetTable::Choose(std::string_view forcedName, std::string_view baseName,
                         TexturePreset& preset, std::string& error) const {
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
    preset = TexturePreset();
    return true;
  }
  if (!entry->error.empty()) {
    error = "preset '" + entry->preset.name + "': " + entry->error;
    return false;
  }
  preset = entry->preset;
  return true;
}
