#include "config/KeyRegistry.h"

#include <algorithm>

void KeyRegistry::Register(const char* key, const char* helpText) {
  std::lock_guard<std::mutex> lock(mutex);
  const std::string text = helpText != nullptr ? helpText : "";
  auto found = keyHelp.find(std::string_view(key));
  if (found != keyHelp.end()) {
    found->second = text;
    return;
  }
  keyHelp.emplace(ToLower(key), text);
  if (frozen.load(std::memory_order_relaxed) != nullptr) {
    registeredAfterFreeze.store(true, std::memory_order_release);
  }
}

void KeyRegistry::Freeze() {
  std::lock_guard<std::mutex> lock(mutex);
  if (frozenTable) return;
  auto table = std::make_unique<FrozenTable>();
  table->keys.reserve(keyHelp.size());
  for (const auto& [key, help] : keyHelp) table->keys.push_back(key);  // sorted already
  frozenTable = std::move(table);
  frozen.store(frozenTable.get(), std::memory_order_release);
}

bool KeyRegistry::InFrozen(const FrozenTable& table, std::string_view key) {
  return std::binary_search(table.keys.begin(), table.keys.end(), key, NoCaseLess());
}

bool KeyRegistry::IsRegistered(std::string_view key) const {
  if (const FrozenTable* table = frozen.load(std::memory_order_acquire)) {
    if (InFrozen(*table, key)) return true;
    if (!registeredAfterFreeze.load(std::memory_order_acquire)) return false;
  }
  std::lock_guard<std::mutex> lock(mutex);
  return keyHelp.find(key) != keyHelp.end();
}

void KeyRegistry::VerifyKeyRegistration(const char* key) {
  if (!IsRegistered(key)) {
    {
      // Rare (each one is reported): the record of unregistered reads takes the lock.
      std::lock_guard<std::mutex> lock(mutex);
      readUnregistered.insert(ToLower(key));
    }
    log->Log("INFO: key '%s' was not registered, call RegisterKey() before using the key", key);
  }
}

void KeyRegistry::PrintUsage(IRCLog& out) const {
  out.Log("%s", "");
  out.Log("%s", "Usage: RC filespec /p=<Platform> [/Key1=Value1] [/Key2=Value2] etc...");
  out.Log("%s", "");
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [key, help] : keyHelp) out.Log("/%s %s", key.c_str(), help.c_str());
}

std::map<std::string, std::string> KeyRegistry::Help() const {
  std::lock_guard<std::mutex> lock(mutex);
  return std::map<std::string, std::string>(keyHelp.begin(), keyHelp.end());
}

bool KeyRegistry::IsKnown(const std::string& key) const {
  if (IsRegistered(key)) return true;
  const std::string lowered = ToLower(key);
  std::lock_guard<std::mutex> lock(mutex);
  return readUnregistered.count(lowered) != 0;
}
