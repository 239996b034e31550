#include "base/PathText.h"

// A plain loop: find_last_of with a set searches the set once per character, and this runs
// several times for every file of a run.
size_t FileNameStart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i;
  }
  return 0;
}

std::string GetExtension(const std::string& path) {
  // The last dot, unless a separator comes after it: one look at each byte of the name.
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return path.substr(i);
    if (IsPathSeparator(c)) break;
  }
  return {};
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
