#include "cache/ConversionCache.h"

#include "base/PathText.h"
#include "cache/Sha256.h"
#include "system/AtomicFile.h"

namespace {

std::string NativeName(const std::string& name) {
  std::string native = name;
  for (char& c : native) c = c == '/' ? kNativeSeparator : c;
  return native;
}

}  // namespace

ConversionCache::ConversionCache(std::unique_ptr<CacheStore> store, std::string where, Disk& disk,
                                 IRCLog& log)
    : store(std::move(store)), where(std::move(where)), disk(disk), log(log) {}

void ConversionCache::Fault(const std::string& why, bool storeUnusable) {
  if (storeUnusable) working = false;
  std::call_once(warned, [&] {
    if (storeUnusable) {
      log.LogWarning("cache %s not used for the rest of the run (%s); files are converted locally",
                     where.c_str(), why.c_str());
    } else {
      log.LogWarning("cache %s holds corrupt data (%s); such files are converted locally",
                     where.c_str(), why.c_str());
    }
  });
}

bool ConversionCache::Fetch(const std::string& key, const std::string& targetRoot,
                            const std::function<bool(const Manifest&)>& stillValid,
                            Manifest& manifest) {
  if (!working) return false;
  std::string text;
  std::string why;
  const StoreResult found = store->Get("ac/" + key, text, why);
  if (found == StoreResult::Missing) return false;
  if (found == StoreResult::Fault) {
    Fault(why, true);
    return false;
  }
  if (!ReadManifest(text, manifest)) {
    Fault("corrupt manifest ac/" + key, false);
    return false;
  }
  if (!stillValid(manifest)) return false;
  std::vector<std::string> contents(manifest.outputs.size());
  for (size_t i = 0; i < manifest.outputs.size(); ++i) {
    const CachedOutput& output = manifest.outputs[i];
    const StoreResult got = store->Get("cas/" + output.sha256, contents[i], why);
    if (got == StoreResult::Fault) {
      Fault(why, true);
      return false;
    }
    if (got == StoreResult::Missing) {
      Fault("object cas/" + output.sha256 + " is missing", false);
      return false;
    }
    if (contents[i].size() != output.size || Sha256Hex(contents[i]) != output.sha256) {
      Fault("object cas/" + output.sha256 + " does not match its hash", false);
      return false;
    }
  }
  for (size_t i = 0; i < manifest.outputs.size(); ++i) {
    const std::string path = targetRoot + NativeName(manifest.outputs[i].name);
    if (!sys::WriteFileAtomically(path, contents[i])) {
      // The local disk refused: not the cache's fault, and the conversion will say why.
      return false;
    }
  }
  return true;
}

void ConversionCache::Store(const std::string& key, const std::string& targetRoot,
                            Manifest manifest) {
  if (!working) return;
  std::string why;
  for (CachedOutput& output : manifest.outputs) {
    std::string content;
    if (!disk.ReadFile(targetRoot + NativeName(output.name), content)) return;
    output.size = content.size();
    output.sha256 = Sha256Hex(content);
    if (store->Put("cas/" + output.sha256, content, why) != StoreResult::Ok) {
      Fault(why, true);
      return;
    }
  }
  if (store->Put("ac/" + key, WriteManifest(manifest), why) != StoreResult::Ok) Fault(why, true);
}
