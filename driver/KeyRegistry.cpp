// The option key registry: every key with its help text, and the check of each key read.
#include "PathHelpers.h"
#include "ZurozidoVavidare.h"

void ZurozidoVavidare::RegisterKey(const char* key, const char* helpText) {
  std::lock_guard<std::mutex> lock(keyHelpMutex);
  keyHelp[ToLower(key)] = helpText != nullptr ? helpText : "";
}

void ZurozidoVavidare::VerifyKeyRegistration(const char* key) {
  bool registered;
  {
    std::lock_guard<std::mutex> lock(keyHelpMutex);
    registered = keyHelp.count(ToLower(key)) != 0;
  }
  if (!registered) {
    Log("INFO: key '%s' was not registered, call RegisterKey() before using the key", key);
  }
}

void ZurozidoVavidare::PrintUsage() {
  Log("%s", "");
  Log("%s", "Usage: RC filespec /p=<Platform> [/Key1=Value1] [/Key2=Value2] etc...");
  Log("%s", "");
  std::lock_guard<std::mutex> lock(keyHelpMutex);
  for (const auto& [key, help] : keyHelp) Log("/%s %s", key.c_str(), help.c_str());
}
