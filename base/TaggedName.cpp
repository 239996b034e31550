#include "base/TaggedName.h"

std::string TaggedName(const std::string& name, const std::string& tag) {
  const size_t dot = name.rfind('.');
  if (tag.empty() || dot == std::string::npos) return name;
  return name.substr(0, dot) + tag + name.substr(dot);
}
