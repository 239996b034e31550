#include "cache/CacheStore.h"

#include "base/AsciiCase.h"
#include "cache/FolderStore.h"
#include "cache/HttpStore.h"

bool IsHttpStore(const std::string& where) {
  const std::string lower = ToLower(where);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

std::unique_ptr<CacheStore> OpenCacheStore(const std::string& where, Disk& disk,
                                           const StoreAccess& access) {
  if (IsHttpStore(where)) return std::make_unique<HttpStore>(where, access);
  return std::make_unique<FolderStore>(where, disk);
}
