// A cache on a shared disk: <folder>/ac/<key> and <folder>/cas/<sha256>.
#pragma once

#include "cache/CacheStore.h"

class FolderStore : public CacheStore {
 public:
  FolderStore(const std::string& folder, Disk& disk);
  StoreResult Get(const std::string& name, uint64_t limit, std::string& bytes,
                  std::string& why) override;
  StoreResult Put(const std::string& name, const std::string& bytes, std::string& why) override;

 private:
  std::string folder;
  Disk& disk;
};
