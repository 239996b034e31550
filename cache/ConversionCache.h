// One run's use of a shared cache: a hit writes a conversion's outputs from the cache, a miss's
// outputs are stored after converting. A fault of any kind is reported once per run and the file
// converts locally, so the cache can never fail a build nor put a wrong output in place. A store
// that cannot answer or refuses a write (down, slow, read-only) is not asked again in the run, so
// it costs one timeout at most; corrupt data only costs its file, whose correct outputs then
// replace the corrupt objects.
#pragma once

#include <atomic>
#include <functional>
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
  /// `manifest` is filled. False on a miss and on any fault (nothing written then); a manifest
  /// that `stillValid` refuses (it was made with other presets) is a miss.
  bool Fetch(const std::string& key, const std::string& targetRoot,
             const std::function<bool(const Manifest&)>& stillValid, Manifest& manifest);

  /// Stores the outputs named in `manifest` (read below `targetRoot`; sizes and hashes are filled
  /// in here) as "cas/<sha256>" objects, then the manifest as "ac/<key>", so a manifest never
  /// names an object the store lacks.
  void Store(const std::string& key, const std::string& targetRoot, Manifest manifest);

 private:
  void Fault(const std::string& why, bool storeUnusable);

  std::unique_ptr<CacheStore> store;
  std::string where;
  Disk& disk;
  IRCLog& log;
  std::atomic<bool> working{true};
  std::once_flag warned;
};
