// One run's use of a shared cache: a hit writes a conversion's outputs from the cache, a miss's
// outputs are stored after converting. A fault of any kind is reported once per run and the file
// converts locally, so the cache can never fail a build nor put a wrong output in place. A store
// that cannot answer (down, stalled) is not asked again in the run, so it costs one timeout at
// most; one that refuses writes is only read; corrupt data only costs its file, whose correct
// outputs then replace the corrupt objects, unless bad answers (corrupt, or slower than
// converting) outnumber the good ones, when the cache is given up for the run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IRCLog.h"
#include "cache/CacheHealth.h"
#include "cache/CacheStore.h"
#include "cache/Manifest.h"
#include "system/Disk.h"

/// Which way a run uses the cache (the key "cachemode"): both, only fetching (a developer's
/// machine reading the farm's cache), only storing (refilling a cache without trusting it).
enum class CacheMode { ReadWrite, Read, Write };

/// What a look-up found: the outputs written, nothing (convert, then store), or a fault (already
/// reported; convert).
enum class CacheAnswer { Hit, Miss, Fault };

/// What the cache did in a run.
struct CacheCounts {
  uint64_t hits = 0;
  uint64_t misses = 0;
  uint64_t errors = 0;  // corrupt answers and failed requests
  uint64_t fetchedBytes = 0;
  uint64_t storedBytes = 0;
  double seconds = 0;  // spent in requests, added over the threads
};

class ConversionCache {
 public:
  /// `where` is the URL (without credentials) or folder, for the warnings.
  ConversionCache(std::unique_ptr<CacheStore> store, std::string where, Disk& disk, IRCLog& log,
                  CacheMode mode = CacheMode::ReadWrite);

  /// Whether the store is still used in this run (read or written).
  bool Working() const { return readable || writable; }
  bool Readable() const { return readable; }
  bool Writable() const { return writable; }

  /// On a hit, every output of the manifest "ac/<key>" is fetched, checked against its size and
  /// SHA-256, and only then written below `targetRoot` (ends in a separator), each atomically;
  /// `manifest` is filled. The manifest must be the key's and name exactly `outputs` (relative to
  /// the target root, "/" separators): anything else is corrupt. Nothing is written on a miss or
  /// a fault; a manifest that `stillValid` refuses (it was made with other presets) is a miss.
  /// `seconds` is how long the look-up took.
  CacheAnswer Fetch(const std::string& key, const std::string& targetRoot,
             const std::vector<std::string>& outputs,
             const std::function<bool(const Manifest&)>& stillValid, Manifest& manifest,
             double& seconds);

  /// A look-up that missed, judged against the conversion that followed it: a cache slower than
  /// converting is a bad answer.
  void JudgeMiss(double lookUpSeconds, double convertSeconds);

  /// Stores the outputs named in `manifest` (read below `targetRoot`; sizes and hashes are filled
  /// in here) as "cas/<sha256>" objects, then the manifest as "ac/<key>", so a manifest never
  /// names an object the store lacks. Outputs over kLargestCachedOutput are not shared.
  void Store(const std::string& key, const std::string& targetRoot, Manifest manifest);

  /// Before the run's first file: what killed writers left in the store goes (not when the
  /// run only reads).
  void PrepareForWriting();
  /// After the run's last file: a store that holds its own files is trimmed to `maxBytes`
  /// (0: no cap), least recently used first (not when the run only reads).
  void Finish(uint64_t maxBytes);

  CacheCounts Counts() const;
  /// The line that says how the cache did: hits, misses, errors, bytes, time.
  std::string SummaryLine() const;

 private:
  void Unusable(const std::string& why);
  void Corrupt(const std::string& why);
  void Refused(const std::string& why);
  /// Judges one answer; gives the cache up when bad answers outnumber good ones.
  void Judge(bool bad, const std::string& why);
  void AddSeconds(double seconds);

  std::unique_ptr<CacheStore> store;
  std::string where;
  CacheMode mode;
  Disk& disk;
  IRCLog& log;
  std::atomic<bool> readable{true};
  std::atomic<bool> writable{true};
  std::once_flag warnedUnusable;
  std::once_flag warnedCorrupt;
  std::once_flag warnedRefused;
  CacheHealth health;
  std::atomic<uint64_t> hits{0};
  std::atomic<uint64_t> misses{0};
  std::atomic<uint64_t> errors{0};
  std::atomic<uint64_t> fetchedBytes{0};
  std::atomic<uint64_t> storedBytes{0};
  std::atomic<uint64_t> microseconds{0};
};
