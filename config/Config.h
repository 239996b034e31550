// The layered settings store: text values under (name, priority), names without regard to case.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IConfig.h"
#include "config/IConfigKeyRegistry.h"
#include "config/IConfigReadObserver.h"

class Config : public IConfig {
 public:
  Config() = default;
  Config(const Config& other) = default;
  Config& operator=(const Config& other) = default;
  ~Config() override = default;

  void SetConfigKey(int priority, const char* key, const char* value) override;
  void Release() override;
  void CopyConfig(IConfig* source) override;
  bool HasKey(const char* key) override;
  bool GetKeyValue(const char* key, std::string& value, int priority) override;
  bool GetKeyValue(const char* key, bool& value, int priority) override;
  bool GetKeyValue(const char* key, int& value, int priority) override;
  bool GetKeyValue(const char* key, float& value, int priority) override;
  int GetSum(const char* key) override;
  int ClearPriority(int priority) override;
  Config* GetInternalRepresentation() override { return this; }

  /// Each key's name (lower case) and its value at the highest priority, in name order; no
  /// read is reported (what a cache key is made of is no converter's read).
  std::vector<std::pair<std::string, std::string>> EffectiveValues() const;

  /// Every read from now on is reported to `registry` (not owned; may be null).
  void SetKeyRegistry(IConfigKeyRegistry* registry) { keyRegistry = registry; }
  /// Told of a call with a null text (which is ignored); without one such calls go to
  /// ReportBadCall.
  void SetBadCallReporter(std::function<void(const char* problem)> reporter) {
    badCallReporter = std::move(reporter);
  }
  /// Every read from now on is also told to `observer` with its value (not owned; null: none).
  /// Not copied by CopyConfig.
  void SetReadObserver(IConfigReadObserver* observer) { readObserver = observer; }
  IConfigReadObserver* ReadObserver() const { return readObserver; }
  /// True when a read of `key` has no effect but its value: the key is registered and no
  /// observer is told of reads. Reads of such a key from a config nobody changes can be kept.
  bool ReadIsSilent(const char* key) const {
    return readObserver == nullptr && ReadIsRegistered(key);
  }
  /// True when a read of `key` has no effect but its value and what an observer is told: such
  /// a read can be kept if each later use tells the observer of the time as a read would.
  bool ReadIsRegistered(const char* key) const {
    return keyRegistry == nullptr || keyRegistry->IsRegisteredKey(key);
  }
  /// Makes this config read `source`'s keys until its first change, which copies them first,
  /// instead of copying them now: as CopyConfig into an empty config, for a config made per
  /// file that is seldom changed. `source` must outlive this config and not change meanwhile.
  void ReadThrough(const Config* source);
  /// What a read of `key` at `priority` (IConfigReadObserver::kSumRead: GetSum, as decimal
  /// text) would give, telling neither the registry nor the observer; false when not found.
  bool Peek(const char* key, int priority, std::string& value) const;

 private:
  struct ConfigKey {
    std::string name;
    int priority;
  };
  // A key to look up with, so a read does not copy the name.
  struct ConfigKeyView {
    std::string_view name;
    int priority;
  };
  // Names compare case-insensitively; within one name the highest priority comes first.
  struct ConfigKeyLess {
    using is_transparent = void;
    bool operator()(const ConfigKey& a, const ConfigKey& b) const;
    bool operator()(const ConfigKey& a, const ConfigKeyView& b) const;
    bool operator()(const ConfigKeyView& a, const ConfigKey& b) const;
  };
  using Entries = std::map<ConfigKey, std::string, ConfigKeyLess>;

  /// Tells the registry, then finds `key` at `priority` (ePriorityAny: the highest layer), then
  /// tells the read observer what it found.
  const std::string* FindValue(const char* key, int priority);
  const std::string* FindEntry(const char* key, int priority) const;
  int SumOf(const char* key) const;
  void ReportRead(const char* key);
  void BadCall(const char* problem);
  /// The entries reads see: the source's while reading through, else this config's own.
  const Entries& Current() const { return base != nullptr ? base->Current() : entries; }
  /// Ends reading through: the source's entries become this config's own.
  void Materialize();

  Entries entries;
  const Config* base = nullptr;  // read through, see ReadThrough
  IConfigKeyRegistry* keyRegistry = nullptr;
  std::function<void(const char*)> badCallReporter;
  IConfigReadObserver* readObserver = nullptr;
};
