// Settings store as converters see it: text values under a key and a priority layer.
#pragma once

#include <cstdint>
#include <string>

// Priority layer of a setting; a higher layer overrides a lower one.
enum EConfigPriority : int32_t {
  ePriorityPlatformSection = 1,
  ePriorityCommonSection = 3,
  ePriorityCommandLine = 5,
  ePriorityAny = 6,  // reads only: whichever layer ranks highest
};

class Config;

// Receives settings (ini sections, the command line).
struct IConfigSink {
  /// Stores `value` under (`key`, `priority`); an empty key is ignored.
  virtual void SetConfigKey(int priority, const char* key, const char* value) = 0;

 protected:
  ~IConfigSink() = default;
};

struct IConfig : IConfigSink {
  /// Destroys the store.
  virtual void Release() = 0;
  /// Copies every entry of `source` into this store; entries `source` lacks stay.
  virtual void CopyConfig(IConfig* source) = 0;
  /// True when any layer holds `key`, whatever its value.
  virtual bool HasKey(const char* key) = 0;
  /// The text of `key` at `priority` (ePriorityAny: highest layer); `value` untouched on failure.
  virtual bool GetKeyValue(const char* key, std::string& value, int priority) = 0;
  /// The value read as a flag (a number, true/yes/enable/y/t, false/no/disable/n/f).
  virtual bool GetKeyValue(const char* key, bool& value, int priority) = 0;
  /// The value parsed as a decimal integer ("12abc" gives 12).
  virtual bool GetKeyValue(const char* key, int& value, int priority) = 0;
  /// The value parsed as a float.
  virtual bool GetKeyValue(const char* key, float& value, int priority) = 0;
  /// Sum of the integer values of `key` over all layers, 0 when none.
  virtual int GetSum(const char* key) = 0;
  /// Removes every entry of layer `priority`; returns how many.
  virtual int ClearPriority(int priority) = 0;
  /// The store behind the interface (used by CopyConfig).
  virtual Config* GetInternalRepresentation() = 0;
  virtual ~IConfig() {}
};
