#include "base/PathText.h"

namespace {

size_t FileNameStart(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? 0 : separator + 1;
}

}  // namespace

std::string GetExtension(const std::string& path) {
  size_t nameStart = FileNameStart(path);
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return {};
  return path.substr(dot + 1);
}

std::string GetFolder(const std::string& path) { return path.substr(0, FileNameStart(path)); }

std::string GetFileName(const std::string& path) { return path.substr(FileNameStart(path)); }

std::string AddTrailingSlash(const std::string& text) {
  if (text.empty() || IsPathSeparator(text.back())) return text;
  return text + kNativeSeparator;
}

std::string RemoveTrailingBackslash(const std::string& text) {
  if (!text.empty() && text.back() == kNativeSeparator) return text.substr(0, text.size() - 1);
  return text;
}
