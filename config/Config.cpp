#include "config/Config.h"

#include <cstdio>
#include <string>

#include "base/AsciiCase.h"
#include "base/BadCallReport.h"

namespace {

// Layers a read can name; ePriorityAny (the top of the range) means any of them.
constexpr int kLowestReadPriority = 0;

bool ParseInt(const std::string& text, int& number) {
  return std::sscanf(text.c_str(), "%d", &number) == 1;
}

// Words a flag accepts besides a number; compared with the whole text.
bool ParseFlagWord(const std::string& text, bool& flag) {
  static const char* const kTrueWords[] = {"true", "yes", "enable", "y", "t"};
  static const char* const kFalseWords[] = {"false", "no", "disable", "n", "f"};
  for (const char* word : kTrueWords) {
    if (EqualNoCase(text, word)) {
      flag = true;
      return true;
    }
  }
  for (const char* word : kFalseWords) {
    if (EqualNoCase(text, word)) {
      flag = false;
      return true;
    }
  }
  return false;
}

}  // namespace

bool Config::ConfigKeyLess::operator()(const ConfigKey& a, const ConfigKey& b) const {
  return (*this)(ConfigKeyView{a.name, a.priority}, b);
}

bool Config::ConfigKeyLess::operator()(const ConfigKey& a, const ConfigKeyView& b) const {
  int order = CompareNoCase(a.name, b.name);
  return order < 0 || (order == 0 && a.priority > b.priority);
}

bool Config::ConfigKeyLess::operator()(const ConfigKeyView& a, const ConfigKey& b) const {
  int order = CompareNoCase(a.name, b.name);
  return order < 0 || (order == 0 && a.priority > b.priority);
}

void Config::SetConfigKey(int priority, const char* key, const char* value) {
  if (key == nullptr || value == nullptr) {
    BadCall(key == nullptr ? "SetConfigKey was given a null key text; the call is ignored"
                           : "SetConfigKey was given a null value text; the call is ignored");
    return;
  }
  if (key[0] == '\0') return;
  Materialize();
  auto found = entries.find(ConfigKeyView{key, priority});
  if (found != entries.end()) {
    found->second = value;  // the name keeps the spelling it was first stored with
    return;
  }
  entries.emplace(ConfigKey{key, priority}, value);
}

void Config::Release() { delete this; }

void Config::ReadThrough(const Config* source) {
  if (source == nullptr || source == this) return;
  if (entries.empty() && base == nullptr) {
    base = source;
    return;
  }
  CopyConfig(const_cast<Config*>(source));
}

void Config::Materialize() {
  if (base == nullptr) return;
  const Config* source = base;
  base = nullptr;
  entries = source->Current();
}

void Config::CopyConfig(IConfig* source) {
  if (source == nullptr) {
    BadCall("CopyConfig was given no source; nothing is copied");
    return;
  }
  Config* other = source->GetInternalRepresentation();
  if (other == nullptr || other == this) return;
  Materialize();
  for (const auto& [entryKey, entryValue] : other->Current()) {
    SetConfigKey(entryKey.priority, entryKey.name.c_str(), entryValue.c_str());
  }
}

bool Config::HasKey(const char* key) {
  std::string scratch;
  return GetKeyValue(key, scratch, ePriorityAny);
}

void Config::ReportRead(const char* key) {
  if (keyRegistry != nullptr) keyRegistry->VerifyKeyRegistration(key);
}

void Config::BadCall(const char* problem) {
  if (badCallReporter) {
    badCallReporter(problem);
  } else {
    ReportBadCall(problem);
  }
}

const std::string* Config::FindValue(const char* key, int priority) {
  if (key == nullptr) {
    // Nothing is stored under no name.
    BadCall("GetKeyValue was given a null key text; nothing is read");
    return nullptr;
  }
  ReportRead(key);
  const std::string* found = FindEntry(key, priority);
  if (readObserver != nullptr) readObserver->KeyRead(key, priority, found);
  return found;
}

const std::string* Config::FindEntry(const char* key, int priority) const {
  // One descent: the layers of a name follow each other, highest first.
  const Entries& current = Current();
  for (auto it = current.lower_bound(ConfigKeyView{key, ePriorityAny});
       it != current.end() && it->first.priority >= kLowestReadPriority &&
       EqualNoCase(it->first.name, key);
       ++it) {
    if (priority == ePriorityAny || it->first.priority == priority) return &it->second;
  }
  return nullptr;
}

bool Config::GetKeyValue(const char* key, std::string& value, int priority) {
  const std::string* found = FindValue(key, priority);
  if (found == nullptr) return false;
  value = *found;
  return true;
}

bool Config::GetKeyValue(const char* key, bool& value, int priority) {
  const std::string* found = FindValue(key, priority);
  if (found == nullptr) return false;
  int number = 0;
  if (ParseInt(*found, number)) {
    value = number != 0;
    return true;
  }
  return ParseFlagWord(*found, value);
}

bool Config::GetKeyValue(const char* key, int& value, int priority) {
  const std::string* found = FindValue(key, priority);
  if (found == nullptr) return false;
  int number = 0;
  if (!ParseInt(*found, number)) return false;
  value = number;
  return true;
}

bool Config::GetKeyValue(const char* key, float& value, int priority) {
  const std::string* found = FindValue(key, priority);
  if (found == nullptr) return false;
  float number = 0.0f;
  if (std::sscanf(found->c_str(), "%f", &number) != 1) return false;
  value = number;
  return true;
}

int Config::GetSum(const char* key) {
  if (key == nullptr) {
    BadCall("GetSum was given a null key text; the sum is 0");
    return 0;
  }
  ReportRead(key);
  const int sum = SumOf(key);
  if (readObserver != nullptr) {
    const std::string text = std::to_string(sum);
    readObserver->KeyRead(key, IConfigReadObserver::kSumRead, &text);
  }
  return sum;
}

int Config::SumOf(const char* key) const {
  unsigned sum = 0;  // wraps like 32-bit arithmetic instead of overflowing
  const Entries& current = Current();
  for (auto it = current.lower_bound(ConfigKeyView{key, ePriorityAny});
       it != current.end() && EqualNoCase(it->first.name, key); ++it) {
    int number = 0;
    if (ParseInt(it->second, number)) sum += static_cast<unsigned>(number);
  }
  return static_cast<int>(sum);
}

bool Config::Peek(const char* key, int priority, std::string& value) const {
  if (priority == IConfigReadObserver::kSumRead) {
    value = std::to_string(SumOf(key));
    return true;
  }
  const std::string* found = FindEntry(key, priority);
  if (found == nullptr) return false;
  value = *found;
  return true;
}

int Config::ClearPriority(int priority) {
  Materialize();
  int removed = 0;
  for (auto it = entries.begin(); it != entries.end();) {
    auto current = it++;
    if (current->first.priority == priority) {
      entries.erase(current);
      ++removed;
    }
  }
  return removed;
}

std::vector<std::pair<std::string, std::string>> Config::EffectiveValues() const {
  std::vector<std::pair<std::string, std::string>> values;
  const std::string* previous = nullptr;
  for (const auto& [key, value] : Current()) {
    // Within one name the highest priority comes first.
    if (previous != nullptr && CompareNoCase(*previous, key.name) == 0) continue;
    values.emplace_back(ToLower(key.name), value);
    previous = &key.name;
  }
  return values;
}
