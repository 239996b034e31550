// Told about every key a settings store reads, so unregistered keys can be reported.
#pragma once

struct IConfigKeyRegistry {
  virtual void VerifyKeyRegistration(const char* key) = 0;

 protected:
  ~IConfigKeyRegistry() = default;
};
