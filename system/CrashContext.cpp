#include "system/CrashContext.h"

#include <cstring>

namespace crash {

namespace {

char cause[kCauseSize] = "";

}  // namespace

void NoteCause(const char* text) {
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  if (length > kCauseSize - 1) length = kCauseSize - 1;
  std::memcpy(cause, text, length);
  cause[length] = '\0';
}

const char* Cause() { return cause; }

}  // namespace crash
