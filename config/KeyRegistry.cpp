#include "config/KeyRegistry.h"

#include "base/AsciiCase.h"

void KeyRegistry::Register(const char* key, const char* helpText) {
  std::lock_guard<std::mutex> lock(mutex);
  keyHelp[ToLower(key)] = helpText != nullptr ? helpText : "";
}

void KeyRegistry::VerifyKeyRegistration(const char* key) {
  bool registered;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string lowered = ToLower(key);
    registered = keyHelp.count(lowered) != 0;
    if (!registered) readUnregistered.insert(lowered);
  }
  if (!registered) {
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
  return keyHelp;
}

bool KeyRegistry::IsKnown(const std::string& key) const {
  const std::string lowered = ToLower(key);
  std::lock_guard<std::mutex> lock(mutex);
  return keyHelp.count(lowered) != 0 || readUnregistered.count(lowered) != 0;
}
