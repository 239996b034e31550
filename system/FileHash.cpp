#include "system/FileHash.h"

#include "base/ContentHash.h"

bool HashFile(Disk& disk, const std::string& path, uint64_t& hash) {
  std::string content;
  if (!disk.ReadFile(path, content)) return false;
  hash = HashBytes(content);
  return true;
}
