#include "processing/RecordDependents.h"

#include <algorithm>

#include "base/PathText.h"

RecordDependents RecordDependents::Read(Disk& disk, const std::string& path) {
  if (!disk.Stat(path).Facts().exists) return {};
  BuildRecord record(disk, path);
  record.Load();
  return RecordDependents(record.Entries());
}

RecordDependents::RecordDependents(std::vector<RecordEntry> all) : entries(std::move(all)) {
  // Entries come in no particular order: sorted, the sources of a dependency are listed alike
  // on every run.
  std::sort(entries.begin(), entries.end(), [](const RecordEntry& a, const RecordEntry& b) {
    return a.source.path < b.source.path;
  });
  for (size_t i = 0; i < entries.size(); ++i) {
    const RecordEntry& entry = entries[i];
    bySource.emplace(entry.source.path, i);
    for (const FileSnapshot& dependency : entry.dependencies) {
      std::vector<std::string>& sources = dependents[dependency.path];
      if (sources.empty() || sources.back() != entry.source.path) sources.push_back(entry.source.path);
    }
  }
}

const std::vector<std::string>& RecordDependents::DependentsOf(const std::string& path) const {
  static const std::vector<std::string> none;
  auto found = dependents.find(path);
  return found == dependents.end() ? none : found->second;
}

std::string RecordDependents::OutputOf(const std::string& source) const {
  auto found = bySource.find(source);
  return found == bySource.end() ? std::string() : entries[found->second].output.path;
}

std::vector<std::string> RecordDependents::PresetChanged(const PresetState& presets) const {
  std::vector<std::string> sources;
  for (const RecordEntry& entry : entries) {
    if (!entry.presetUsed) continue;
    std::string text;
    const bool changed =
        entry.presetChoiceHash != presets.ChoiceHash() ||
        (!entry.presetName.empty() &&
         (!presets.SectionText(entry.presetName, text) || text != entry.presetSection));
    if (changed) sources.push_back(entry.source.path);
  }
  return sources;
}

std::vector<std::string> RecordDependents::DependencyFolders() const {
  std::vector<std::string> folders;
  for (const auto& [path, sources] : dependents) folders.push_back(GetFolder(path));
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}
