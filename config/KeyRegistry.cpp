#include "config/KeyRegistry.h"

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
  table->count = keyHelp.size();
  table->keys = std::make_unique<FrozenKey[]>(table->count);
  size_t i = 0;
  for (const auto& [key, help] : keyHelp) table->keys[i++].name = key;  // sorted already
  frozenTable = std::move(table);
  frozen.store(frozenTable.get(), std::memory_order_release);
}

KeyRegistry::FrozenKey* KeyRegistry::FindFrozen(const FrozenTable& table,
                                                std::string_view key) const {
  size_t low = 0;
  size_t high = table.count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = CompareNoCase(table.keys[middle].name, key);
    if (order == 0) return &table.keys[middle];
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

bool KeyRegistry::IsRegistered(std::string_view key) {
  if (const FrozenTable* table = frozen.load(std::memory_order_acquire)) {
    if (FrozenKey* entry = FindFrozen(*table, key)) {
      // Written once: a store per read would bounce the line between the workers' caches.
      if (!entry->read.load(std::memory_order_relaxed)) {
        entry->read.store(true, std::memory_order_relaxed);
      }
      return true;
    }
    if (!registeredAfterFreeze.load(std::memory_order_acquire)) return false;
  }
  std::lock_guard<std::mutex> lock(mutex);
  return keyHelp.find(key) != keyHelp.end();
}

void KeyRegistry::VerifyKeyRegistration(const char* key) {
  if (!IsRegistered(key)) {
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
