// The presets of the preset configuration and the choice of one for a file, the same for every
// converter: by name, else by the suffix of the file's base name, else "Default", else the
// built-in default.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ICfgFile.h"
#include "base/AsciiCase.h"

/// A preset section as a converter read it: `preset` (with `name` and `suffixes`) and `error`,
/// why the section is unusable (empty when it is fine).
template <typename Entry>
const Entry* FindPresetByName(const std::vector<Entry>& entries, std::string_view name) {
  for (const Entry& entry : entries) {
    if (EqualNoCase(entry.preset.name, name)) return &entry;
  }
  return nullptr;
}

/// Every named section of `file` (null: none) as an entry, `parse(name)` making each, in file
/// order; a later section of a name already read is left out (lookups by name reach only the
/// first).
template <typename Entry, typename Parse>
void LoadPresetEntries(ICfgFile* file, std::vector<Entry>& entries, Parse parse) {
  entries.clear();
  if (file == nullptr) return;
  for (unsigned index = 1;; ++index) {
    const char* name = file->GetSectionName(index);
    if (name == nullptr) break;
    if (*name == '\0' || FindPresetByName(entries, name) != nullptr) continue;
    entries.push_back(parse(name));
  }
}

/// The entry for a file with base name `baseName`: the one named `forcedName` when that is not
/// empty, else the first one of whose suffixes ends the base name, else "Default"; null for the
/// built-in default. False with `error` set when the named preset does not exist or the chosen
/// one is unusable.
template <typename Entry>
bool ChoosePresetEntry(const std::vector<Entry>& entries, std::string_view forcedName, std::string_view baseName,
                       const Entry*& chosen, std::string& error) {
  chosen = nullptr;
  if (!forcedName.empty()) {
    chosen = FindPresetByName(entries, forcedName);
    if (chosen == nullptr) {
      error = "unknown preset '" + std::string(forcedName) + "'";
      return false;
    }
  } else {
    for (const Entry& entry : entries) {
      for (const std::string& suffix : entry.preset.suffixes) {
        if (chosen == nullptr && EndsWithNoCase(baseName, suffix)) chosen = &entry;
      }
    }
    if (chosen == nullptr) chosen = FindPresetByName(entries, "Default");
  }
  if (chosen != nullptr && !chosen->error.empty()) {
    error = "preset '" + chosen->preset.name + "': " + chosen->error;
    return false;
  }
  return true;
}
