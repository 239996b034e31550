// Paths as the program writes them where it puts the separator itself: the tests write them
// with "/", and get the native separator in its place.
#pragma once

#include <string>

#include "base/PathText.h"
#include "system/Disk.h"

/// `path` with every "/" turned into the native separator.
inline std::string NativePath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kNativeSeparator;
  }
  return path;
}
