#include "processing/record/PresetState.h"

#include <vector>

#include "base/AsciiCase.h"
#include "base/ContentHash.h"

namespace {

class LinesSink final : public IConfigSink {
 public:
  void SetConfigKey(int, const char* key, const char* value) override {
    lines.emplace_back(key, value != nullptr ? value : "");
  }
  std::vector<std::pair<std::string, std::string>> lines;
};

}  // namespace

PresetState::PresetState(Disk& disk, ICfgFile* presets, const std::string& fileName,
                         const std::string& exeFolder)
    : disk(disk), fileName(fileName), exeFolder(exeFolder),
      absolutePath(disk.AbsolutePath(exeFolder + fileName)) {
  if (presets == nullptr) return;
  std::string choice;
  for (unsigned index = 1;; ++index) {
    const char* name = presets->GetSectionName(index);
    if (name == nullptr) break;
    LinesSink sink;
    presets->CopySectionKeysToConfig(0, name, &sink);
    std::string text;
    choice += name;
    choice += '\n';
    for (const auto& [key, value] : sink.lines) {
      text += key + "=" + value + "\n";
      if (EqualNoCase(key, "suffixes")) choice += value + "\n";
    }
    choice += '\n';
    sections.try_emplace(ToLower(name), std::move(text));
  }
  choiceHash = HashBytes(choice);
}

bool PresetState::SectionText(const std::string& name, std::string& text) const {
  auto found = sections.find(ToLower(name));
  if (found == sections.end()) return false;
  text = found->second;
  return true;
}

bool PresetState::IsPresetFile(const std::string& path) const {
  if (fileName.empty()) return false;
  return path == fileName || disk.AbsolutePath(path) == absolutePath ||
         disk.AbsolutePath(exeFolder + path) == absolutePath;
}
