#include "processing/record/RecordCheck.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "base/ContentHash.h"
#include "system/FileHash.h"

namespace {

// Where and how a run goes, not what a conversion makes (the cache leaves the same out of its
// keys): lower case, sorted.
constexpr std::array<std::string_view, 27> kRunKeys = {
    "balance",   "brief",     "cache",     "cacheca",    "cachemax", "cachemode",  "clean",
    "explain",   "file",      "logfiles",  "logfolder",  "memory",   "merge",      "n",
    "presetcfg", "quiet",     "record",    "recursive",  "refresh",  "shard",      "statistics",
    "summary",   "targetroot", "threads",  "wait",       "watch",    "wx"};
static_assert(std::is_sorted(kRunKeys.begin(), kRunKeys.end()));

std::string Quoted(bool found, const std::string& value) {
  return found ? "'" + value + "'" : std::string("unset");
}

std::string KeyChange(const std::string& key, bool wasFound, const std::string& was,
                      bool isFound, const std::string& is) {
  return "key '" + key + "' was " + Quoted(wasFound, was) + ", is " + Quoted(isFound, is);
}

// One line "key=value" after another.
std::string LineValue(const std::string& text, const std::string& key, bool& found) {
  found = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const size_t equals = text.find('=', start);
    if (equals < end && text.compare(start, equals - start, key) == 0) {
      found = true;
      return text.substr(equals + 1, end - equals - 1);
    }
    start = end + 1;
  }
  return {};
}

// Names the first key that differs between two section texts.
std::string SectionChange(const std::string& was, const std::string& is) {
  for (const std::string* text : {&was, &is}) {
    size_t start = 0;
    while (start < text->size()) {
      size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      const size_t equals = text->find('=', start);
      if (equals < end) {
        const std::string key = text->substr(start, equals - start);
        bool wasFound = false;
        bool isFound = false;
        const std::string before = LineValue(was, key, wasFound);
        const std::string after = LineValue(is, key, isFound);
        if (wasFound != isFound || before != after) {
          return KeyChange(key, wasFound, before, isFound, after);
        }
      }
      start = end + 1;
    }
  }
  return "preset changed";
}

std::string PresetChange(const RecordCheckInputs& now, const RecordEntry& entry) {
  if (entry.presetChoiceHash != now.presets.ChoiceHash()) return "preset choice changed";
  std::string text;
  const bool found = now.presets.SectionText(entry.presetName, text);
  if (entry.presetName.empty()) return {};
  if (!found) return "preset '" + entry.presetName + "' is gone";
  if (text != entry.presetSection) return SectionChange(entry.presetSection, text);
  return {};
}

}  // namespace

FileSnapshot DescribeFile(Disk& disk, const std::string& path, bool& exists) {
  FileSnapshot file;
  file.path = path;
  const FileFacts facts = disk.Stat(path).Facts();
  exists = facts.exists && HashFile(disk, path, file.hash);
  if (!exists) return file;
  file.size = facts.size;
  file.modified = facts.modified;
  return file;
}

bool SameContent(Disk& disk, FileSnapshot& recorded) {
  return SameContent(disk, recorded, disk.Stat(recorded.path).Facts(), recorded.path);
}

bool SameContent(Disk& disk, FileSnapshot& recorded, const FileFacts& facts,
                 const std::string& readPath) {
  if (!facts.exists || facts.size != recorded.size) return false;
  if (facts.modified == recorded.modified) return true;
  uint64_t hash = 0;
  if (!HashFile(disk, readPath, hash) || hash != recorded.hash) return false;
  recorded.modified = facts.modified;
  return true;
}

std::string WhyConvert(const RecordCheckInputs& now, RecordEntry& entry, bool& touched) {
  touched = false;
  if (!now.disk.Stat(now.outputFile).Facts().exists) return "output missing";
  std::string reason = WhySharedPartDiffers(now, entry);
  if (!reason.empty()) return reason;
  return WhyFilesDiffer(now, entry, touched);
}

RecordedKey AllSettingsKey(const Config& config) {
  std::string text;
  for (const auto& [name, value] : config.EffectiveValues()) {
    if (std::binary_search(kRunKeys.begin(), kRunKeys.end(), std::string_view(name))) continue;
    text += std::to_string(name.size()) + " " + name + "=" + std::to_string(value.size()) + " " +
            value + "\n";
  }
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(HashBytes(text)));
  return RecordedKey{"", kAllSettingsPriority, true, hash};
}

std::string WhySharedPartDiffers(const RecordCheckInputs& now, const RecordEntry& entry) {
  if (!(entry.converter == now.converter)) {
    return "converter " + (now.converter.pluginFile.empty() ? entry.converter.pluginFile
                                                            : now.converter.pluginFile) +
           " changed";
  }
  std::string value;
  for (const RecordedKey& key : entry.keys) {
    if (key.priority == kAllSettingsPriority) {
      if (AllSettingsKey(now.config).value != key.value) {
        return "settings changed since the output came from the cache";
      }
      continue;
    }
    const bool found = now.config.Peek(key.name.c_str(), key.priority, value);
    if (found != key.found || (found && value != key.value)) {
      return KeyChange(key.name, key.found, key.value, found, value);
    }
  }
  if (entry.presetUsed) {
    std::string change = PresetChange(now, entry);
    if (!change.empty()) return change;
  }
  return {};
}

std::string WhyFilesDiffer(const RecordCheckInputs& now, RecordEntry& entry, bool& touched) {
  touched = false;
  const FileFacts output =
      (now.outputStat != nullptr ? *now.outputStat : now.disk.Stat(now.outputFile)).Facts();
  if (!output.exists) return "output missing";
  const FileSnapshot sourceBefore = entry.source;
  if (entry.source.path != now.sourcePath) return "source changed";
  const FileFacts source =
      (now.sourceStat != nullptr ? *now.sourceStat : now.disk.Stat(now.sourceFile)).Facts();
  if (!SameContent(now.disk, entry.source, source, now.sourceFile)) return "source changed";
  bool moved = !(sourceBefore == entry.source);
  for (FileSnapshot& dependency : entry.dependencies) {
    const int64_t before = dependency.modified;
    if (!SameContent(now.disk, dependency)) return "dependency " + dependency.path + " changed";
    moved = moved || dependency.modified != before;
  }
  const int64_t outputBefore = entry.output.modified;
  if (!SameContent(now.disk, entry.output, output, now.outputFile)) return "output changed";
  touched = moved || entry.output.modified != outputBefore;
  return {};
}
