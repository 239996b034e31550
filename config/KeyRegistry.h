// Every option key with its help text, and the check of each key a settings store reads.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "IRCLog.h"
#include "config/IConfigKeyRegistry.h"

class KeyRegistry final : public IConfigKeyRegistry {
 public:
  /// Unregistered keys are reported to `log`.
  explicit KeyRegistry(IRCLog& log) : log(&log) {}

  /// Registers `key` (any case; stored in lower case) with `helpText` (null: none); a key
  /// registered again takes the newer text. Safe from any thread.
  void Register(const char* key, const char* helpText);
  /// Logs an INFO line when `key` was never registered. Safe from any thread.
  void VerifyKeyRegistration(const char* key) override;
  /// The usage text with every registered key in map order.
  void PrintUsage(IRCLog& out) const;
  /// A copy of the keys and their help texts.
  std::map<std::string, std::string> Help() const;
  /// True when `key` (any case) was registered or read by some settings store.
  bool IsKnown(const std::string& key) const;

 private:
  IRCLog* log;
  std::map<std::string, std::string> keyHelp;
  // Unregistered keys that were read (lower case). Reads of registered keys need no record:
  // a registered key is never reported as unused.
  std::set<std::string> readUnregistered;
  mutable std::mutex mutex;
};
