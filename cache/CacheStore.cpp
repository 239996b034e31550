#include "cache/CacheStore.h"

#include "base/AsciiCase.h"
#include "cache/FolderStore.h"
#include "cache/HttpStore.h"

std::unique_ptr<CacheStore> OpenCacheStore(const std::string& where, Disk& disk) {
  const std::string lower = ToLower(where);
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
    return std::make_unique<HttpStore>(where);
  }
  return std::make_unique<FolderStore>(where, disk);
}
