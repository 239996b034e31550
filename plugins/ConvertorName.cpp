#include "plugins/ConvertorName.h"

#include <algorithm>

#include "plugins/ExtensionManager.h"

std::string DescribeConvertor(IConvertor* convertor) {
  std::string extensions;
  // A count past the registry's limit was reported when the converter registered.
  const int count =
      convertor != nullptr ? std::min(convertor->GetNumExt(), ExtensionManager::kMaxListLength) : 0;
  for (int i = 0; i < count; ++i) {
    const char* extension = convertor->GetExt(i);
    if (extension == nullptr || extension[0] == '\0') continue;
    if (!extensions.empty()) extensions += ", ";
    extensions += extension;
  }
  return extensions.empty() ? "convertor" : "convertor for " + extensions;
}
