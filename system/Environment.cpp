#include "system/Environment.h"

#include <cstdlib>

namespace sys {

// The C runtime's getenv serves both platforms: only reads, at start-up of a run.
bool ReadEnvironment(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

}  // namespace sys
