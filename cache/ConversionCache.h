// One run's use of a shared cache: a hit writes a conversion's outputs from the cache, a miss's
// outputs are stored after converting. A store that fails in any way (down, slow, refusing a
// write, corrupt data) is reported once and not used for the rest of the run: the files convert
// locally, so the cache can never fail a build nor put a wrong output in place.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IRCLog.h"
#include "cache/CacheStore.h"
#include "cache/Manifest.h"
#include "system/Disk.h"

class ConversionCache {
 public:
  /// `where` is the URL or folder, for the warning.
  ConversionCache(std::unique_ptr<CacheStore> store, std::string where, Disk& disk, IRCLog& log);

  /// Whether the store is still used in this run.
  bool Working() const { return working; }

  /// On a hit, every output of the manifest "ac/<key>" is fetched, checked against its size and
  /// SHA-256, and only then written below `targetRoot` (ends in a separator), each atomically;
  /// `manifest` is filled. False on a miss and on any fault (nothing written then).
  bool Fetch(const std::string& key, const std::string& targetRoot, Manifest& manifest);

  /// Stores the outputs named in `manifest` (read below `targetRoot`; sizes and hashes are filled
  /// in here) as "cas/<sha256>" objects, then the manifest as "ac/<key>", so a manifest never
  /// names an object the store lacks.
  void Store(const std::string& key, const std::string& targetRoot, Manifest manifest);

 private:
  void Fault(const std::string& why);

  std::unique_ptr<CacheStore> store;
  std::string where;
  Disk& disk;
  IRCLog& log;
  std::atomic<bool> working{true};
  std::once_flag warned;
};
