#include "processing/CacheSettings.h"

#include <cstdlib>

#include "base/AsciiCase.h"
#include "base/TextTrim.h"
#include "base/UrlText.h"

namespace {

bool ReadMode(const std::string& text, CacheMode& mode) {
  const std::string lower = ToLower(text);
  if (lower.empty() || lower == "readwrite") {
    mode = CacheMode::ReadWrite;
  } else if (lower == "read") {
    mode = CacheMode::Read;
  } else if (lower == "write") {
    mode = CacheMode::Write;
  } else {
    return false;
  }
  return true;
}

// "<n>" megabytes, "<n>M", "<n>G" or "<n>T"; false for anything else.
bool ReadSize(const std::string& text, uint64_t& bytes) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  const std::string unit = ToLower(end);
  int shift = 20;
  if (unit == "g") {
    shift = 30;
  } else if (unit == "t") {
    shift = 40;
  } else if (!unit.empty() && unit != "m") {
    return false;
  }
  if (number > (~0ull >> shift)) return false;
  bytes = static_cast<uint64_t>(number) << shift;
  return true;
}

// Lines "token=...", "user=...", "password=..."; blank lines and "#" comments. The error names
// the line, never its content.
bool ReadCredentials(const std::string& text, StoreAccess& access, std::string& why) {
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const size_t equals = line.find('=');
    const std::string key =
        equals == std::string::npos ? "" : ToLower(std::string(TrimBlanks(line.substr(0, equals))));
    const std::string value =
        equals == std::string::npos ? "" : std::string(TrimBlanks(line.substr(equals + 1)));
    if (key == "token") {
      access.token = value;
    } else if (key == "user") {
      access.user = value;
    } else if (key == "password") {
      access.password = value;
    } else {
      why = "line " + std::to_string(number) + " is none of token=, user=, password=";
      return false;
    }
  }
  if (!access.token.empty() && !access.user.empty()) {
    why = "it gives both a token and a user";
    return false;
  }
  if (access.token.empty() && access.user.empty()) {
    why = "it gives neither a token nor a user";
    return false;
  }
  return true;
}

}  // namespace

bool ReadCacheSettings(IConfig& config, Disk& disk, const CacheEnvironment& environment,
                       IRCLog& log, CacheSettings& settings) {
  settings = CacheSettings{};
  if (!config.GetKeyValue("cache", settings.where, ePriorityAny) || settings.where.empty()) {
    settings.where.clear();
    return true;
  }
  settings.shown = RedactUrlPasswords(settings.where);
  std::string text;
  if (config.GetKeyValue("cachemode", text, ePriorityAny) && !ReadMode(text, settings.mode)) {
    log.LogError("/cachemode=%s is none of readwrite, read, write", text.c_str());
    return false;
  }
  text.clear();
  if (config.GetKeyValue("cachemax", text, ePriorityAny) && !ReadSize(text, settings.maxBytes)) {
    log.LogError("/cachemax=%s is no size: give megabytes (/cachemax=500) or /cachemax=<n>G",
                 text.c_str());
    return false;
  }
  std::string file;
  if (config.GetKeyValue("cacheauth", file, ePriorityAny) && !file.empty()) {
    std::string content;
    if (!disk.ReadFile(file, content)) {
      log.LogError("Cannot read the cache credentials /cacheauth=%s", file.c_str());
      return false;
    }
    std::string why;
    if (!ReadCredentials(content, settings.access, why)) {
      log.LogError("The cache credentials /cacheauth=%s are not usable: %s", file.c_str(),
                   why.c_str());
      return false;
    }
  } else if (!environment(kCacheTokenVariable, settings.access.token) ||
             settings.access.token.empty()) {
    settings.access.token.clear();
    if (environment(kCacheUserVariable, settings.access.user)) {
      environment(kCachePasswordVariable, settings.access.password);
    }
  }
  file.clear();
  if (config.GetKeyValue("cacheca", file, ePriorityAny) && !file.empty()) {
    if (disk.Stat(file).kind != FileKind::File) {
      log.LogError("Cannot read the certificate authorities /cacheca=%s", file.c_str());
      return false;
    }
    settings.access.caFile = file;
  }
  return true;
}
