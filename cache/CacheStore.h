// Where cached objects live: names "ac/<key>" (manifests) and "cas/<sha256>" (output bytes).
#pragma once

#include <memory>
#include <string>

#include "system/Disk.h"

enum class StoreResult { Ok, Missing, Fault };

class CacheStore {
 public:
  virtual ~CacheStore() = default;
  /// Reads object `name`; Missing when the store does not hold it, Fault (with `why`) when the
  /// store cannot answer. Safe from any thread.
  virtual StoreResult Get(const std::string& name, std::string& bytes, std::string& why) = 0;
  /// Stores object `name`; Ok or Fault (with `why`). Safe from any thread.
  virtual StoreResult Put(const std::string& name, const std::string& bytes, std::string& why) = 0;
};

/// An HTTP store for "http://host:port/prefix" (or https), else a folder store on `disk`.
std::unique_ptr<CacheStore> OpenCacheStore(const std::string& where, Disk& disk);
