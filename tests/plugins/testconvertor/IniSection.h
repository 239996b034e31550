// One section of an ini file read through the compiler's own ini reader (CreateCfgFile), the
// way a converter reads settings that exist before any run configuration does.
#pragma once

#include <map>
#include <string>

#include "IZurozidoVavidare.h"

namespace testplugin {

class IniSection : private IConfigSink {
 public:
  /// Loads `fileName` and keeps the keys of `section` (any case). A missing file or section
  /// leaves the set empty: the unnamed section never stands in for a missing one.
  IniSection(IZurozidoVavidare* compiler, const std::string& fileName, const std::string& section);

  bool Has(const std::string& key) const;
  std::string Text(const std::string& key, const std::string& fallback) const;
  int Number(const std::string& key, int fallback) const;

 private:
  void SetConfigKey(int priority, const char* key, const char* value) override;

  std::map<std::string, std::string> values;  // keys in lower case
};

/// True when the file holds a section of that name (any case).
bool HasIniSection(ICfgFile* file, const std::string& section);

}  // namespace testplugin
