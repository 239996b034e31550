#include "IniSection.h"

#include <cstdlib>

#include "TextLists.h"

namespace testplugin {

bool HasIniSection(ICfgFile* file, const std::string& section) {
  const std::string wanted = ToLower(section);
  for (unsigned index = 1;; ++index) {
    const char* name = file->GetSectionName(index);
    if (name == nullptr) return false;
    if (ToLower(name) == wanted) return true;
  }
}

IniSection::IniSection(IZurozidoVavidare* compiler, const std::string& fileName,
                       const std::string& section) {
  if (compiler == nullptr || fileName.empty()) return;
  ICfgFile* file = compiler->CreateCfgFile();
  if (file == nullptr) return;
  if (file->Load(fileName.c_str()) && HasIniSection(file, section)) {
    file->CopySectionKeysToConfig(0, section.c_str(), this);
  }
  file->Release();
}

void IniSection::SetConfigKey(int /*priority*/, const char* key, const char* value) {
  if (key == nullptr || *key == '\0') return;
  values[ToLower(key)] = value != nullptr ? value : "";
}

bool IniSection::Has(const std::string& key) const { return values.count(ToLower(key)) != 0; }

std::string IniSection::Text(const std::string& key, const std::string& fallback) const {
  auto found = values.find(ToLower(key));
  return found == values.end() ? fallback : found->second;
}

int IniSection::Number(const std::string& key, int fallback) const {
  auto found = values.find(ToLower(key));
  if (found == values.end()) return fallback;
  return std::atoi(found->second.c_str());
}

}  // namespace testplugin
