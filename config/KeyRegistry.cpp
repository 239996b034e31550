#include "config/KeyRegistry.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/BadCallReport.h"
#include "base/ThreadScratch.h"

void KeyRegistry::Register(const char* key, const char* helpText) {
  if (key == nullptr) {
    ReportBadCall("RegisterKey was given a null key text; the call is ignored");
    return;
  }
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

namespace {

// FNV-1a of the lower-case text, so a key is found in any case without a lower-case copy.
uint64_t NoCaseHash(std::string_view text) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(AsciiLower(c));
    hash *= 0x100000001B3ull;
  }
  return hash;
}

}  // namespace

void KeyRegistry::Freeze() {
  std::lock_guard<std::mutex> lock(mutex);
  if (frozenTable) return;
  auto table = std::make_unique<FrozenTable>();
  static std::atomic<uint64_t> tablesMade{0};
  table->id = ++tablesMade;
  table->keys.reserve(keyHelp.size());
  for (const auto& [key, help] : keyHelp) table->keys.push_back(key);  // sorted already
  size_t size = 16;
  while (size < table->keys.size() * 2) size *= 2;
  table->slots.assign(size, FrozenTable::Slot());
  for (size_t k = 0; k < table->keys.size(); ++k) {
    const uint64_t hash = NoCaseHash(table->keys[k]);
    size_t i = hash & (size - 1);
    while (table->slots[i].key != 0) i = (i + 1) & (size - 1);
    table->slots[i] = FrozenTable::Slot{hash, static_cast<uint32_t>(k + 1)};
  }
  frozenTable = std::move(table);
  frozen.store(frozenTable.get(), std::memory_order_release);
}

bool KeyRegistry::InFrozen(const FrozenTable& table, std::string_view key) {
  const size_t mask = table.slots.size() - 1;
  const uint64_t hash = NoCaseHash(key);
  for (size_t i = hash & mask; table.slots[i].key != 0; i = (i + 1) & mask) {
    if (table.slots[i].hash != hash) continue;
    // The table's keys are lower case already.
    const std::string& stored = table.keys[table.slots[i].key - 1];
    if (stored.size() != key.size()) continue;
    if (std::memcmp(stored.data(), key.data(), key.size()) == 0) return true;  // read in lower case
    size_t c = 0;
    while (c < key.size() && AsciiLower(key[c]) == stored[c]) ++c;
    if (c == key.size()) return true;
  }
  return false;
}

bool KeyRegistry::IsRegistered(std::string_view key) const {
  if (const FrozenTable* table = frozen.load(std::memory_order_acquire)) {
    // A converter reads the same key for every file: the last key found in a frozen table (which
    // never loses one) is known without the lookup.
    struct LastFound {
      uint64_t table = 0;
      std::string key;
    };
    LastFound& last = ThreadScratch<LastFound>();
    if (table->id == last.table && key == last.key) return true;
    if (InFrozen(*table, key)) {
      last.table = table->id;
      last.key.assign(key);
      return true;
    }
    if (!registeredAfterFreeze.load(std::memory_order_acquire)) return false;
  }
  std::lock_guard<std::mutex> lock(mutex);
  return keyHelp.find(key) != keyHelp.end();
}

void KeyRegistry::VerifyKeyRegistration(const char* key) {
  if (key == nullptr) return;  // reported by the store that was asked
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
