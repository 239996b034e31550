// The shared cache as the run uses it (the key "cache"): the key of a conversion computed before
// converting, outputs taken from the cache on a hit, stored after converting on a miss.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConvertContext.h"
#include "IConvertor.h"
#include "config/Config.h"
#include "stats/Statistics.h"

struct RunContext;
class ConversionCache;

/// What a conversion's key was made of, kept from the look-up to the store after converting.
struct CacheTicket {
  std::string key;            // empty: the cache is not used for this file
  std::string outputRoot;     // the output path less its name relative to the target root
  std::string outputName;     // relative to the target root, "/" as separator
  size_t firstRecord = 0;     // file size records the conversion adds start here
  RunContext* run = nullptr;
  std::string outputPath;
  DependencyList dependencies;  // what the conversion reported, while it ran; a hit's manifest's
  std::string presetSection;    // the preset section a hit's manifest names
  bool missed = false;          // the look-up found nothing (not a fault)
  double lookUpSeconds = 0;
  std::chrono::steady_clock::time_point converting;  // when the look-up ended
};

class RunCache {
 public:
  /// Null without the key "cache" (also in a build without the cache, after a warning).
  /// `failed` (with an error logged) when a cache key is wrong: the run converts nothing then.
  static std::unique_ptr<RunCache> Open(RunContext& run, IConfig& config,
                                        const std::string& presetPath, bool& failed);
  ~RunCache();

  /// Computes the key of converting `context`'s source into `outputPath` and asks the cache; a
  /// hit writes the output, adds the conversion's size records and says "from cache": true.
  /// Otherwise `ticket` says what to store after converting. The content of every one of
  /// `members` (the other sources the conversion reads, see processing/SourceSets.h; null: none)
  /// is part of the key; one that cannot be read leaves the cache out.
  bool TryFetch(RunContext& run, Config& fileConfig, const ConvertContext& context,
                const std::string& sourcePath, const std::string& outputPath, CacheTicket& ticket,
                const std::vector<std::string>* members = nullptr);
  /// After a successful conversion: stores its output and size records under the ticket's key.
  void Keep(const ConvertContext& context, const CacheTicket& ticket);
  /// How the cache did in the run, for its end: hits, misses, errors, bytes, time.
  std::string SummaryLine() const;

 private:
  RunCache(std::unique_ptr<ConversionCache> cache, std::string presetFileHash, uint64_t maxBytes);
  static std::string ConvertorIdentity(const RunContext& run);
  /// The hash of what a conversion that reports preset `section` used of the preset file; of
  /// the whole file for an empty or unknown section.
  std::string PresetHash(RunContext& run, const std::string& section);

  std::unique_ptr<ConversionCache> cache;
  std::string presetFileHash;
  uint64_t maxBytes = 0;
  std::mutex presetMutex;
  std::map<std::string, std::string> presetHashes;
};
