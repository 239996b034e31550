#include "processing/CacheSettings.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "MemoryDisk.h"
#include "config/Config.h"

namespace {

struct ErrorLog : IRCLog {
  std::vector<std::string> errors;
  void LogV(int type, const char* format, va_list args) override {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    if (type == eError) errors.push_back(text);
  }
  void Reserved18(intptr_t) override {}
  void Reserved19(intptr_t) override {}
  void LogLine(int, const char*) override {}
};

struct Case {
  const char* what;
  std::map<std::string, std::string> keys;
  std::map<std::string, std::string> environment;
  const char* credentialsFile;  // content of "/etc/rc/cache.auth" (null: none)
  bool ok;
  // Expected when ok:
  CacheMode mode = CacheMode::ReadWrite;
  uint64_t maxBytes = 0;
  const char* token = "";
  const char* user = "";
  const char* password = "";
};

TEST(CacheSettings, KeysEnvironmentAndFilesGiveTheCacheItsAccess) {
  const std::string url = "http://cache:8080/rc";
  const Case cases[] = {
      {"the cache alone", {{"cache", url}}, {}, nullptr, true},
      {"read", {{"cache", url}, {"cachemode", "read"}}, {}, nullptr, true, CacheMode::Read},
      {"write", {{"cache", url}, {"cachemode", "WRITE"}}, {}, nullptr, true, CacheMode::Write},
      {"an unknown mode", {{"cache", url}, {"cachemode", "readonly"}}, {}, nullptr, false},
      {"megabytes", {{"cache", url}, {"cachemax", "500"}}, {}, nullptr, true,
       CacheMode::ReadWrite, 500ull << 20},
      {"gigabytes", {{"cache", url}, {"cachemax", "2G"}}, {}, nullptr, true,
       CacheMode::ReadWrite, 2ull << 30},
      {"no size", {{"cache", url}, {"cachemax", "lots"}}, {}, nullptr, false},
      {"a size in an unknown unit", {{"cache", url}, {"cachemax", "5X"}}, {}, nullptr, false},
      {"a token from the environment", {{"cache", url}}, {{"RC_CACHE_TOKEN", "t0ken"}}, nullptr,
       true, CacheMode::ReadWrite, 0, "t0ken"},
      {"a user from the environment", {{"cache", url}},
       {{"RC_CACHE_USER", "builder"}, {"RC_CACHE_PASSWORD", "pw"}}, nullptr, true,
       CacheMode::ReadWrite, 0, "", "builder", "pw"},
      {"a token file over the environment", {{"cache", url}, {"cacheauth", "/etc/rc/cache.auth"}},
       {{"RC_CACHE_USER", "builder"}}, "# farm\n\n token = s3cret \r\n", true,
       CacheMode::ReadWrite, 0, "s3cret"},
      {"a user file", {{"cache", url}, {"cacheauth", "/etc/rc/cache.auth"}}, {},
       "user=builder\npassword=pa=ss\n", true, CacheMode::ReadWrite, 0, "", "builder", "pa=ss"},
      {"a file of both", {{"cache", url}, {"cacheauth", "/etc/rc/cache.auth"}}, {},
       "user=builder\ntoken=s3cret\n", false},
      {"a file of neither", {{"cache", url}, {"cacheauth", "/etc/rc/cache.auth"}}, {},
       "# nothing\n", false},
      {"a file of another line", {{"cache", url}, {"cacheauth", "/etc/rc/cache.auth"}}, {},
       "token=s3cret\ns3cret-too\n", false},
      {"a missing file", {{"cache", url}, {"cacheauth", "/etc/rc/none.auth"}}, {}, nullptr, false},
      {"a certificate file", {{"cache", url}, {"cacheca", "/etc/rc/cache.auth"}}, {}, "pem", true},
      {"a missing certificate file", {{"cache", url}, {"cacheca", "/etc/rc/ca.pem"}}, {}, nullptr,
       false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    MemoryDisk disk;
    if (row.credentialsFile != nullptr) disk.AddFileWithContent("/etc/rc/cache.auth", row.credentialsFile);
    Config config;
    for (const auto& [key, value] : row.keys) config.SetConfigKey(ePriorityCommandLine, key.c_str(), value.c_str());
    const auto environment = [&](const char* name, std::string& value) {
      auto found = row.environment.find(name);
      if (found == row.environment.end()) return false;
      value = found->second;
      return true;
    };
    ErrorLog log;
    CacheSettings settings;
    EXPECT_EQ(ReadCacheSettings(config, disk, environment, log, settings), row.ok);
    EXPECT_EQ(log.errors.size(), row.ok ? 0u : 1u);
    for (const std::string& error : log.errors) {
      EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;  // an error shows no secret
    }
    if (!row.ok) continue;
    EXPECT_EQ(settings.where, url);
    EXPECT_EQ(settings.mode, row.mode);
    EXPECT_EQ(settings.maxBytes, row.maxBytes);
    EXPECT_EQ(settings.access.token, row.token);
    EXPECT_EQ(settings.access.user, row.user);
    EXPECT_EQ(settings.access.password, row.password);
  }
}

TEST(CacheSettings, AUrlsPasswordIsNeverShown) {
  MemoryDisk disk;
  Config config;
  config.SetConfigKey(ePriorityCommandLine, "cache", "https://builder:s3cret@cache/rc");
  ErrorLog log;
  CacheSettings settings;
  ASSERT_TRUE(ReadCacheSettings(config, disk, [](const char*, std::string&) { return false; }, log,
                                settings));
  EXPECT_EQ(settings.shown, "https://builder:***@cache/rc");
  EXPECT_EQ(settings.where, "https://builder:s3cret@cache/rc");  // the store takes it apart

  Config none;
  ASSERT_TRUE(ReadCacheSettings(none, disk, [](const char*, std::string&) { return false; }, log,
                                settings));
  EXPECT_TRUE(settings.where.empty());
}

}  // namespace
