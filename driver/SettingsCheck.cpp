#include "driver/SettingsCheck.h"

#include "base/AsciiCase.h"

void WarnRulesThatDoNotApply(const CfgFile& settings, const std::string& iniName,
                             const char* section, IRCLog& log) {
  for (const CfgFile::KeyLine& line : settings.KeyLinesOf(section)) {
    if (line.key.size() <= 4 || !EqualNoCase(line.key.substr(0, 4), "ext_")) continue;
    if (line.value == "ignore" || line.value == "copy") continue;
    log.LogWarning("%s line %llu: the rule %s=%s is neither ignore nor copy and does not apply "
                   "(its files are converted); a comment must stand on its own line",
                   iniName.c_str(), static_cast<unsigned long long>(line.number),
                   line.key.c_str(), line.value.c_str());
  }
}
