// A cache on a shared disk: <folder>/ac/<key> and <folder>/cas/<sha256>. A hit sets its files'
// time to now, so that a size cap evicts the least recently used first.
#pragma once

#include "cache/CacheStore.h"

class FolderStore : public CacheStore {
 public:
  /// A temporary of a killed writer is this old before it is removed (a live writer's is
  /// seconds old).
  static constexpr uint32_t kStaleTemporarySeconds = 3600;

  FolderStore(const std::string& folder, Disk& disk);
  StoreResult Get(const std::string& name, uint64_t limit, std::string& bytes,
                  std::string& why) override;
  StoreResult Put(const std::string& name, const std::string& bytes, std::string& why) override;
  void Used(const std::string& name) override;
  void PrepareForWriting() override;
  /// Trims to nine tenths of `maxBytes` once over it, so a cache near its cap is not trimmed by
  /// every run; manifests go before objects of the same age (a manifest without its object is a
  /// miss that warns).
  void Trim(uint64_t maxBytes) override;

 private:
  std::string folder;
  Disk& disk;
};
