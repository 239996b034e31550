// A settings sink that keeps the key/value pairs of one ini section, for the preset table.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IConfig.h"

class KeyValueSink : public IConfigSink {
 public:
  /// Keeps (`key`, `value`); a later value of the same key (any case) replaces an earlier one.
  /// Empty keys (free text lines) are dropped; the priority is irrelevant here.
  void SetConfigKey(int priority, const char* key, const char* value) override;

  /// The value of `key` (any case), null when the section did not set it.
  const std::string* Find(std::string_view key) const;

  const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs;  // in first-seen order
};
