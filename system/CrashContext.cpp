#include "system/CrashContext.h"

#include <cstring>

namespace crash {

namespace {

thread_local const ThreadWork* threadWork = nullptr;
char cause[kCauseSize] = "";

}  // namespace

const ThreadWork* SetThreadWork(const ThreadWork* work) {
  const ThreadWork* previous = threadWork;
  threadWork = work;
  return previous;
}

const ThreadWork* CurrentThreadWork() { return threadWork; }

void NoteCause(const char* text) {
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  if (length > kCauseSize - 1) length = kCauseSize - 1;
  std::memcpy(cause, text, length);
  cause[length] = '\0';
}

const char* Cause() { return cause; }

}  // namespace crash
