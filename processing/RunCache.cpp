#include "processing/RunCache.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "base/AsciiCase.h"
#include "base/PathText.h"
#include "base/UrlText.h"
#include "processing/RunContext.h"

#if RC_HAVE_CACHE
#include "cache/CacheStore.h"
#include "cache/ConversionCache.h"
#include "cache/Sha256.h"
#include "processing/CacheSettings.h"
#include "system/Environment.h"

namespace {

// Keys that say where and how a run goes, not what a conversion makes: left out of the key so
// that shards, target roots, log folders and thread counts share one cache.
constexpr std::array<std::string_view, 31> kRunKeys = {
    "balance", "brief",   "cache",     "cacheauth", "cacheca",      "cachemax",
    "cachemode", "clean", "events",    "explain",   "logfiles",     "logfolder",
    "masterfolder", "memory", "n",     "p",         "presetcfg",    "quiet",
    "record",  "recursive", "refresh", "shard",     "statistics",   "summary",
    "targetroot", "threads", "wait",   "watch",     "wx",           "file",
    "merge"};

bool IsRunKey(const std::string& name) {
  return std::find(kRunKeys.begin(), kRunKeys.end(), name) != kRunKeys.end();
}

std::string WithSlashes(std::string text) {
  for (char& c : text) c = c == '\\' ? '/' : c;
  return text;
}

}  // namespace

// Collects a preset section's keys and values in their order, and its suffix lists apart.
struct SectionText : IConfigSink {
  std::string text;
  std::string suffixes;
  void SetConfigKey(int, const char* key, const char* value) override {
    const std::string entry = std::to_string(std::string_view(key).size()) + " " + key + "=" +
                              std::to_string(std::string_view(value).size()) + " " + value + "\n";
    text += entry;
    if (ToLower(key) == "suffixes") suffixes += entry;
  }
};

RunCache::RunCache(std::unique_ptr<ConversionCache> cache, std::string presetFileHash,
                   uint64_t maxBytes)
    : cache(std::move(cache)), presetFileHash(std::move(presetFileHash)), maxBytes(maxBytes) {}

RunCache::~RunCache() { cache->Finish(maxBytes); }

std::unique_ptr<RunCache> RunCache::Open(RunContext& run, IConfig& config,
                                         const std::string& presetPath, bool& failed) {
  failed = false;
  CacheSettings settings;
  if (!ReadCacheSettings(config, run.disk, sys::ReadEnvironment, run.log, settings)) {
    failed = true;
    return nullptr;
  }
  if (settings.where.empty()) return nullptr;
  std::string why;
  if (!Sha256Available(why)) {
    run.log.LogWarning("/cache=%s ignored: %s; files are converted locally", settings.shown.c_str(),
                       why.c_str());
    return nullptr;
  }
  std::string presets;
  run.disk.ReadFile(presetPath, presets);
  auto cache = std::make_unique<ConversionCache>(
      OpenCacheStore(settings.where, run.disk, settings.access), settings.shown, run.disk, run.log,
      settings.mode);
  cache->PrepareForWriting();
  return std::unique_ptr<RunCache>(
      new RunCache(std::move(cache), Sha256Hex(presets), settings.maxBytes));
}

// The converter by content (its plug-in file and rc's executable, see ConverterIdentity) and
// its own version stamp: a rebuilt or replaced converter or host makes new keys, a copy of the
// same files does not.
std::string RunCache::ConvertorIdentity(const RunContext& run) {
  const ConverterIdentity& identity = run.converterIdentity;
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(identity.contentHash));
  return identity.pluginFile + " " + std::to_string(identity.pluginSize) + " " + hash + " " +
         std::to_string(identity.timestamp);
}

// A conversion depends on the section it used and on what decides which section a file gets:
// the sections' names and suffix lists. So a changed preset misses only for its own files.
std::string RunCache::PresetHash(RunContext& run, const std::string& section) {
  if (section.empty() || run.presets == nullptr) return presetFileHash;
  std::lock_guard<std::mutex> lock(presetMutex);
  auto found = presetHashes.find(section);
  if (found != presetHashes.end()) return found->second;
  SectionText used;
  std::string hash = presetFileHash;
  // Section 0 is the part before the first section: a name not found lands there.
  if (run.presets->FindSection(section.c_str()) != 0) {
    run.presets->CopySectionKeysToConfig(0, section.c_str(), &used);
    Sha256Builder builder;
    builder.Add("section " + section + "\n" + used.text);
    for (unsigned index = 1;; ++index) {
      const char* name = run.presets->GetSectionName(index);
      if (name == nullptr) break;
      SectionText keys;
      run.presets->CopySectionKeysToConfig(0, name, &keys);
      builder.Add("\nchoice " + std::to_string(std::string_view(name).size()) + " " + name +
                  "\n" + keys.suffixes);
    }
    hash = builder.Finish();
  }
  return presetHashes.emplace(section, hash).first->second;
}

bool RunCache::TryFetch(RunContext& run, Config& fileConfig, const ConvertContext& context,
                        const std::string& sourcePath, const std::string& outputPath,
                        CacheTicket& ticket, const std::vector<std::string>* members) {
  ticket = CacheTicket{};
  if (!cache->Working()) return false;
  const std::string outputName =
      WithSlashes(context.relativeFolder) + GetFileName(outputPath);
  const std::string nativeName = context.relativeFolder + GetFileName(outputPath);
  if (outputPath.size() < nativeName.size() ||
      WithSlashes(outputPath.substr(outputPath.size() - nativeName.size())) != outputName) {
    return false;  // an output outside the target root's layout: nothing to share it by
  }
  std::string source;
  if (!run.disk.ReadFile(sourcePath, source)) return false;

  Sha256Builder key;
  key.Add("rc-cache-key 2\nplatform ");
  key.Add(context.platformName);
  key.Add("\nconvertor ");
  key.Add(ConvertorIdentity(run));
  key.Add("\nsource ");
  key.Add(Sha256Hex(source));
  // The converter picks settings by the source's name (a preset by its suffix).
  key.Add("\nsource name ");
  key.Add(context.sourceFileName);
  key.Add("\noutput ");
  key.Add(outputName);
  if (members != nullptr) {
    // Every source the output is made of: a changed face of a cube map is another output.
    for (const std::string& member : *members) {
      std::string content;
      if (!run.disk.ReadFile(member, content)) return false;
      key.Add("\nmember " + GetFileName(member) + " ");
      key.Add(Sha256Hex(content));
    }
  }
  for (const auto& [name, value] : fileConfig.EffectiveValues()) {
    if (IsRunKey(name)) continue;
    key.Add("\nkey " + std::to_string(name.size()) + " " + name + "=" +
            std::to_string(value.size()) + " " + value);
  }
  ticket.key = key.Finish();
  ticket.outputRoot = outputPath.substr(0, outputPath.size() - nativeName.size());
  ticket.outputName = outputName;
  ticket.firstRecord = context.fileSizeStatistics ? context.fileSizeStatistics->size() : 0;
  ticket.run = &run;
  ticket.outputPath = outputPath;

  Manifest manifest;
  const auto samePresets = [this, &run](const Manifest& made) {
    return made.presetHash == PresetHash(run, made.presetSection);
  };
  const CacheAnswer answer = cache->Fetch(ticket.key, ticket.outputRoot, {outputName}, samePresets,
                                          manifest, ticket.lookUpSeconds);
  ticket.converting = std::chrono::steady_clock::now();
  ticket.missed = answer == CacheAnswer::Miss;
  if (answer != CacheAnswer::Hit) return false;
  if (context.fileSizeStatistics != nullptr) {
    for (const CachedRecord& record : manifest.records) {
      FileSizeRecord size;
      size.sourceKB = record.sourceKB;
      size.destinationKB = record.destinationKB;
      size.preset = record.preset;
      size.info = record.info;
      size.destinationPath = outputPath;
      context.fileSizeStatistics->push_back(std::move(size));
    }
  }
  const std::string converterSource = context.sourceFolder + context.sourceFileName;
  const auto pathOf = [&](char kind, const std::string& given) -> const std::string& {
    return kind == 's' ? converterSource : kind == 'o' ? outputPath : given;
  };
  // The build record keeps them as it keeps a conversion's.
  for (const CachedDependency& dependency : manifest.dependencies) {
    ticket.dependencies.emplace_back(pathOf(dependency.userKind, dependency.user),
                                     pathOf(dependency.usedKind, dependency.used));
  }
  ticket.presetSection = manifest.presetSection;
  if (run.statistics.Enabled()) {
    for (const auto& [user, used] : ticket.dependencies) {
      run.statistics.AddDependency(user.c_str(), used.c_str());
    }
  }
  run.log.Log("%s: from cache", sourcePath.c_str());
  return true;
}

void RunCache::Keep(const ConvertContext& context, const CacheTicket& ticket) {
  if (ticket.key.empty() || ticket.run == nullptr || !cache->Working()) return;
  const double convertSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - ticket.converting).count();
  if (ticket.missed) cache->JudgeMiss(ticket.lookUpSeconds, convertSeconds);
  Manifest manifest;
  manifest.convertMicroseconds = static_cast<uint64_t>(convertSeconds * 1e6) + 1;
  manifest.outputs.push_back(CachedOutput{ticket.outputName, 0, {}});
  if (context.fileSizeStatistics != nullptr) {
    const std::vector<FileSizeRecord>& records = *context.fileSizeStatistics;
    for (size_t i = ticket.firstRecord; i < records.size(); ++i) {
      manifest.records.push_back(CachedRecord{records[i].sourceKB, records[i].destinationKB,
                                              records[i].preset, records[i].info});
    }
  }
  // The converter names its source as the context gives it.
  const std::string converterSource = context.sourceFolder + context.sourceFileName;
  const auto kindOf = [&](const std::string& path) {
    return path == converterSource ? 's' : path == ticket.outputPath ? 'o' : 'p';
  };
  for (const auto& [user, used] : ticket.dependencies) {
    const char userKind = kindOf(user);
    const char usedKind = kindOf(used);
    manifest.dependencies.push_back(CachedDependency{userKind, usedKind, userKind == 'p' ? user : "",
                                                     usedKind == 'p' ? used : ""});
  }
  if (!manifest.records.empty()) manifest.presetSection = manifest.records.front().preset;
  manifest.presetHash = PresetHash(*ticket.run, manifest.presetSection);
  cache->Store(ticket.key, ticket.outputRoot, std::move(manifest));
}

std::string RunCache::SummaryLine() const { return cache->SummaryLine(); }

#else

// Nothing of the cache layer is built: the run only says that the key is ignored.
class ConversionCache {};

RunCache::~RunCache() = default;

std::unique_ptr<RunCache> RunCache::Open(RunContext& run, IConfig& config, const std::string&,
                                         bool& failed) {
  failed = false;
  std::string where;
  if (config.GetKeyValue("cache", where, ePriorityAny) && !where.empty()) {
    run.log.LogWarning("/cache=%s ignored: this build of rc has no cache (libcurl and OpenSSL "
                       "were not found)", RedactUrlPasswords(where).c_str());
  }
  return nullptr;
}

bool RunCache::TryFetch(RunContext&, Config&, const ConvertContext&, const std::string&,
                        const std::string&, CacheTicket&, const std::vector<std::string>*) {
  return false;
}

void RunCache::Keep(const ConvertContext&, const CacheTicket&) {}

std::string RunCache::SummaryLine() const { return {}; }

#endif
