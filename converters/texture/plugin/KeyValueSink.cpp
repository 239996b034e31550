#include "plugin/KeyValueSink.h"

#include "base/AsciiCase.h"

void KeyValueSink::SetConfigKey(int /*priority*/, const char* key, const char* value) {
  if (key == nullptr || *key == '\0') return;
  std::string text = value != nullptr ? value : "";
  for (auto& pair : pairs) {
    if (EqualNoCase(pair.first, key)) {
      pair.second = std::move(text);
      return;
    }
  }
  pairs.emplace_back(key, std::move(text));
}

const std::string* KeyValueSink::Find(std::string_view key) const {
  for (const auto& pair : pairs) {
    if (EqualNoCase(pair.first, key)) return &pair.second;
  }
  return nullptr;
}
