#include "plugins/ConvertorName.h"

std::string DescribeConvertor(IConvertor* convertor) {
  std::string extensions;
  const int count = convertor != nullptr ? convertor->GetNumExt() : 0;
  for (int i = 0; i < count; ++i) {
    const char* extension = convertor->GetExt(i);
    if (extension == nullptr || extension[0] == '\0') continue;
    if (!extensions.empty()) extensions += ", ";
    extensions += extension;
  }
  return extensions.empty() ? "convertor" : "convertor for " + extensions;
}
