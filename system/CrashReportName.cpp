#include "system/CrashReportName.h"

#include <cstring>

namespace crash {

char applicationName[kNameSize] = "Application";

void SetApplicationName(const char* name) {
  const char* source = name != nullptr ? name : "Application";
  size_t length = std::strlen(source);
  if (length > kNameSize - 1) length = kNameSize - 1;
  std::memcpy(applicationName, source, length);
  applicationName[length] = '\0';
}

}  // namespace crash
