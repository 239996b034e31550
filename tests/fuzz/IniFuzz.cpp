// The ini reader on arbitrary bytes: parse, read every section into a settings store, edit,
// save and read the saved text back. The saved text must parse to the same named sections.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "NullDisk.h"
#include "config/CfgFile.h"
#include "config/Config.h"

namespace {

// Every section name after the unnamed first one; "[]" is written without a header (its lines
// join the section before it), so sections without a name are left out.
std::vector<std::string> SectionNames(CfgFile& file) {
  std::vector<std::string> names;
  for (unsigned i = 1;; ++i) {
    const char* name = file.GetSectionName(i);
    if (name == nullptr) break;
    if (name[0] != '\0') names.emplace_back(name);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullDisk disk;
  CfgFile file(disk);
  file.Parse(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  for (unsigned i = 0; file.GetSectionName(i) != nullptr; ++i) names.emplace_back(file.GetSectionName(i));

  Config config;
  for (const std::string& name : names) {
    file.FindSection(name.c_str());
    file.CopySectionKeysToConfig(ePriorityCommonSection, name.c_str(), &config);
  }
  file.CopySectionKeysToConfig(ePriorityCommonSection, "", &config);
  std::string value;
  config.GetKeyValue("presetcfg", value, ePriorityAny);
  int number = 0;
  config.GetKeyValue("threads", number, ePriorityAny);
  config.GetSum("threads");

  if (!names.empty()) {
    file.SetKeyValue(names.front().c_str(), "fuzz_key", "fuzz value");
    file.RemoveKey(names.back().c_str(), "fuzz_key");
  }
  // A saved file reads back with the same sections in the same order.
  if (file.Save()) {
    CfgFile again(disk);
    again.Parse(disk.written.data(), disk.written.size());
    if (SectionNames(again) != SectionNames(file)) std::abort();
  }
  return 0;
}
