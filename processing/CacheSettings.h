// The keys of the shared cache read into what opening it needs: where it is (and how it may be
// shown), which way the run uses it, its size cap, and how to reach an HTTP cache (credentials,
// certificate authorities). Credentials never come from the command line: from a file the key
// "cacheauth" names, else from the environment, else from the URL's user part, as other build
// caches (sccache, ccache, bazel-remote's clients) take them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "IConfig.h"
#include "IRCLog.h"
#include "cache/CacheStore.h"
#include "cache/ConversionCache.h"
#include "system/Disk.h"

/// Environment variables of the credentials: a bearer token, or a user and password (basic).
inline constexpr const char kCacheTokenVariable[] = "RC_CACHE_TOKEN";
inline constexpr const char kCacheUserVariable[] = "RC_CACHE_USER";
inline constexpr const char kCachePasswordVariable[] = "RC_CACHE_PASSWORD";

struct CacheSettings {
  std::string where;  // as given (an URL's user part taken off by the store)
  std::string shown;  // for messages: its password hidden
  CacheMode mode = CacheMode::ReadWrite;
  uint64_t maxBytes = 0;  // "cachemax"; 0: no cap
  StoreAccess access;
};

using CacheEnvironment = std::function<bool(const char* name, std::string& value)>;

/// Reads the cache keys of `config`; false with an error logged (naming the key and the reason,
/// never a credential) when one is wrong: an unknown mode, a size that is no size, a credentials
/// file or certificate file that cannot be read. `settings.where` stays empty without "cache".
bool ReadCacheSettings(IConfig& config, Disk& disk, const CacheEnvironment& environment,
                       IRCLog& log, CacheSettings& settings);
