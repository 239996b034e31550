#include "cache/ConversionCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/PathText.h"
#include "cache/Sha256.h"
#include "system/AtomicFile.h"

namespace {

std::string NativeName(const std::string& name) {
  std::string native = name;
  for (char& c : native) c = c == '/' ? kNativeSeparator : c;
  return native;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

std::string Bytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

}  // namespace

ConversionCache::ConversionCache(std::unique_ptr<CacheStore> store, std::string where, Disk& disk,
                                 IRCLog& log, CacheMode mode)
    : store(std::move(store)), where(std::move(where)), mode(mode), disk(disk), log(log),
      readable(mode != CacheMode::Write), writable(mode != CacheMode::Read) {}

void ConversionCache::Unusable(const std::string& why) {
  ++errors;
  readable = false;
  writable = false;
  std::call_once(warnedUnusable, [&] {
    log.LogWarning("cache %s not used for the rest of the run (%s); files are converted locally",
                   where.c_str(), why.c_str());
  });
}

void ConversionCache::Corrupt(const std::string& why) {
  ++errors;
  std::call_once(warnedCorrupt, [&] {
    log.LogWarning("cache %s holds corrupt data (%s); such files are converted locally",
                   where.c_str(), why.c_str());
  });
  Judge(true, why);
}

void ConversionCache::Refused(const std::string& why) {
  ++errors;
  writable = false;
  std::call_once(warnedRefused, [&] {
    log.LogWarning("cache %s refuses writes (%s); it is only read for the rest of the run",
                   where.c_str(), why.c_str());
  });
}

void ConversionCache::Judge(bool bad, const std::string& why) {
  if (!health.Note(bad)) return;
  Unusable(std::to_string(health.Bad()) + " of its " + std::to_string(health.Bad() + health.Good()) +
           " answers were corrupt or slower than converting, the last: " + why);
}

void ConversionCache::AddSeconds(double seconds) {
  microseconds += static_cast<uint64_t>(seconds * 1e6);
}

CacheAnswer ConversionCache::Fetch(const std::string& key, const std::string& targetRoot,
                                   const std::vector<std::string>& outputs,
                                   const std::function<bool(const Manifest&)>& stillValid,
                                   Manifest& manifest, double& seconds) {
  seconds = 0;
  if (!readable) return CacheAnswer::Miss;
  const auto started = std::chrono::steady_clock::now();
  const auto took = [&] {
    seconds = SecondsSince(started);
    AddSeconds(seconds);
    return seconds;
  };
  std::string text;
  std::string why;
  const std::string name = "ac/" + key;
  const StoreResult found = store->Get(name, kManifestLimit, text, why);
  if (found == StoreResult::Missing) {
    ++misses;
    took();
    return CacheAnswer::Miss;
  }
  if (found != StoreResult::Ok) {
    took();
    if (found == StoreResult::Corrupt) {
      Corrupt(why);
    } else {
      Unusable(why);
    }
    return CacheAnswer::Fault;
  }
  fetchedBytes += text.size();
  if (!ReadManifest(text, manifest)) {
    took();
    Corrupt("corrupt manifest " + name);
    return CacheAnswer::Fault;
  }
  if (manifest.key != key) {
    took();
    Corrupt("manifest " + name + " was stored for another key");
    return CacheAnswer::Fault;
  }
  std::vector<std::string> named;
  for (const CachedOutput& output : manifest.outputs) named.push_back(output.name);
  std::vector<std::string> expected = outputs;
  std::sort(named.begin(), named.end());
  std::sort(expected.begin(), expected.end());
  if (named != expected) {
    took();
    Corrupt("manifest " + name + " names the output " + named.front() + ", not " +
            (expected.empty() ? std::string("none") : expected.front()));
    return CacheAnswer::Fault;
  }
  if (!stillValid(manifest)) {
    ++misses;
    took();
    return CacheAnswer::Miss;
  }
  std::vector<std::string> contents(manifest.outputs.size());
  for (size_t i = 0; i < manifest.outputs.size(); ++i) {
    const CachedOutput& output = manifest.outputs[i];
    const std::string object = "cas/" + output.sha256;
    const StoreResult got = store->Get(object, output.size, contents[i], why);
    if (got == StoreResult::Fault || got == StoreResult::Refused) {
      took();
      Unusable(why);
      return CacheAnswer::Fault;
    }
    if (got == StoreResult::Corrupt) {
      took();
      Corrupt(why);
      return CacheAnswer::Fault;
    }
    if (got == StoreResult::Missing) {
      took();
      Corrupt("object " + object + " is missing");
      return CacheAnswer::Fault;
    }
    fetchedBytes += contents[i].size();
    if (contents[i].size() != output.size || Sha256Hex(contents[i]) != output.sha256) {
      took();
      Corrupt("object " + object + " does not match its hash");
      return CacheAnswer::Fault;
    }
  }
  for (size_t i = 0; i < manifest.outputs.size(); ++i) {
    const std::string path = targetRoot + NativeName(manifest.outputs[i].name);
    if (!sys::WriteFileAtomically(path, contents[i])) {
      // The local disk refused: not the cache's fault, and the conversion will say why.
      took();
      return CacheAnswer::Fault;
    }
  }
  for (const CachedOutput& output : manifest.outputs) store->Used("cas/" + output.sha256);
  store->Used(name);
  ++hits;
  took();
  const double convert = static_cast<double>(manifest.convertMicroseconds) / 1e6;
  const bool slow = manifest.convertMicroseconds != 0 && CacheHealth::Slow(seconds, convert);
  Judge(slow, "a hit took " + Seconds(seconds) + ", its conversion " + Seconds(convert));
  return CacheAnswer::Hit;
}

void ConversionCache::JudgeMiss(double lookUpSeconds, double convertSeconds) {
  if (!readable) return;
  Judge(CacheHealth::Slow(lookUpSeconds, convertSeconds),
        "a look-up took " + Seconds(lookUpSeconds) + ", converting " + Seconds(convertSeconds));
}

void ConversionCache::Store(const std::string& key, const std::string& targetRoot,
                            Manifest manifest) {
  if (!writable) return;
  const auto started = std::chrono::steady_clock::now();
  std::string why;
  const auto put = [&](const std::string& name, const std::string& bytes) {
    const StoreResult result = store->Put(name, bytes, why);
    if (result == StoreResult::Ok) {
      storedBytes += bytes.size();
      return true;
    }
    if (result == StoreResult::Refused) {
      Refused(why);
    } else {
      Unusable(why);
    }
    return false;
  };
  manifest.key = key;
  bool stored = true;
  for (CachedOutput& output : manifest.outputs) {
    std::string content;
    if (!disk.ReadFile(targetRoot + NativeName(output.name), content) ||
        content.size() > kLargestCachedOutput) {
      stored = false;
      break;
    }
    output.size = content.size();
    output.sha256 = Sha256Hex(content);
    if (!put("cas/" + output.sha256, content)) {
      stored = false;
      break;
    }
  }
  const std::string text = WriteManifest(manifest);
  // A manifest no reader would take is not stored (a conversion with thousands of dependencies).
  if (stored && text.size() <= kManifestLimit) put("ac/" + key, text);
  AddSeconds(SecondsSince(started));
}

void ConversionCache::PrepareForWriting() {
  if (mode != CacheMode::Read) store->PrepareForWriting();
}

void ConversionCache::Finish(uint64_t maxBytes) {
  if (mode != CacheMode::Read) store->Trim(maxBytes);
}

CacheCounts ConversionCache::Counts() const {
  CacheCounts counts;
  counts.hits = hits;
  counts.misses = misses;
  counts.errors = errors;
  counts.fetchedBytes = fetchedBytes;
  counts.storedBytes = storedBytes;
  counts.seconds = static_cast<double>(microseconds.load()) / 1e6;
  return counts;
}

std::string ConversionCache::SummaryLine() const {
  const CacheCounts counts = Counts();
  return "cache " + where + ": " + std::to_string(counts.hits) + " hits, " +
         std::to_string(counts.misses) + " misses, " + std::to_string(counts.errors) +
         " errors, " + Bytes(counts.fetchedBytes) + " fetched, " + Bytes(counts.storedBytes) +
         " stored, " + Seconds(counts.seconds) + " spent";
}
