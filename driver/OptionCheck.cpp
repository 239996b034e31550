#include "driver/OptionCheck.h"

#include <algorithm>

#include "base/AsciiCase.h"

namespace {

// A key whose value names something: without it the option would silently mean "nothing"
// ("/targetroot o3" wrote into the working folder).
constexpr const char* kKeysNeedingValue[] = {"p", "targetroot", "presetcfg", "masterfolder",
                                             "file", "summary"};

bool NeedsValue(const std::string& key) {
  for (const char* needing : kKeysNeedingValue) {
    if (EqualNoCase(key, needing)) return true;
  }
  return false;
}

std::string NearestKey(const std::string& key, const KeyRegistry& keys) {
  std::string nearest;
  size_t best = 0;
  for (const auto& [registered, help] : keys.Help()) {
    const size_t distance = EditDistance(key, registered);
    if (nearest.empty() || distance < best) {
      nearest = registered;
      best = distance;
    }
  }
  return nearest;
}

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = AsciiLower(a[i - 1]) == AsciiLower(b[j - 1]);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool CheckOptionValues(const std::vector<CommandLine::Option>& options, IRCLog& log) {
  bool allGiven = true;
  for (const CommandLine::Option& option : options) {
    if (!NeedsValue(option.key) || !option.value.empty()) continue;
    log.LogError("The option /%s needs a value: /%s=<value> (a space before the value makes it "
                 "a filespec)",
                 option.key.c_str(), option.key.c_str());
    allGiven = false;
  }
  return allGiven;
}

void ReportUnusedOptions(const std::vector<CommandLine::Option>& options,
                         const KeyRegistry& keys, IRCLog& log) {
  std::vector<std::string> reported;
  for (const CommandLine::Option& option : options) {
    if (keys.IsKnown(option.key)) continue;
    const std::string lowered = ToLower(option.key);
    if (std::find(reported.begin(), reported.end(), lowered) != reported.end()) continue;
    reported.push_back(lowered);
    const std::string nearest = NearestKey(option.key, keys);
    log.Log("The option /%s was not used: no part of rc knows the key '%s' (did you mean /%s?)",
            option.key.c_str(), option.key.c_str(), nearest.c_str());
  }
}
