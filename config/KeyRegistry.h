// Every option key with its help text, and the check of each key a settings store reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "IRCLog.h"
#include "base/AsciiCase.h"
#include "config/IConfigKeyRegistry.h"

class KeyRegistry final : public IConfigKeyRegistry {
 public:
  /// Unregistered keys are reported to `log`.
  explicit KeyRegistry(IRCLog& log) : log(&log) {}

  /// Registers `key` (any case; stored in lower case) with `helpText` (null: none); a key
  /// registered again takes the newer text. Safe from any thread, also after Freeze.
  void Register(const char* key, const char* helpText);
  /// The keys registered so far become a table that reads search without a lock (every file of
  /// a run reads several keys, from every worker). Later registrations still count; they are
  /// looked up under the lock. Only the first call freezes.
  void Freeze();
  /// Logs an INFO line when `key` was never registered. Safe from any thread.
  void VerifyKeyRegistration(const char* key) override;
  bool IsRegisteredKey(const char* key) override { return key != nullptr && IsRegistered(key); }
  /// The usage text with every registered key in map order.
  void PrintUsage(IRCLog& out) const;
  /// A copy of the keys and their help texts.
  std::map<std::string, std::string> Help() const;
  /// True when `key` (any case) was registered or read by some settings store.
  bool IsKnown(const std::string& key) const;

 private:
  struct FrozenTable {
    std::vector<std::string> keys;  // lower case, sorted
    // Open addressing by a hash of the lower-case text: the hash and index + 1 into keys (0 for
    // empty).
    struct Slot {
      uint64_t hash = 0;
      uint32_t key = 0;
    };
    std::vector<Slot> slots;
    uint64_t id = 0;  // unique in the process, unlike an address a later table may reuse
  };

  bool IsRegistered(std::string_view key) const;
  static bool InFrozen(const FrozenTable& table, std::string_view key);

  IRCLog* log;
  // Keyed without regard to case, so a lookup needs no lower-case copy; the order is that of the
  // lower-case keys.
  std::map<std::string, std::string, NoCaseLess> keyHelp;
  // Unregistered keys that were read (lower case). Reads of registered keys need no record:
  // a registered key is never reported as unused.
  std::set<std::string> readUnregistered;
  mutable std::mutex mutex;
  std::unique_ptr<FrozenTable> frozenTable;  // owned here, published through `frozen`
  std::atomic<const FrozenTable*> frozen{nullptr};
  std::atomic<bool> registeredAfterFreeze{false};
};
