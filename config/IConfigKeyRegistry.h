// Told about every key a settings store reads, so unregistered keys can be reported.
#pragma once

struct IConfigKeyRegistry {
  virtual void VerifyKeyRegistration(const char* key) = 0;
  /// True when reading `key` is never reported: it was registered, and stays so. A registry
  /// that cannot tell says false.
  virtual bool IsRegisteredKey(const char* /*key*/) { return false; }

 protected:
  ~IConfigKeyRegistry() = default;
};
