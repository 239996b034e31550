#include "cache/CurlLibrary.h"

#include "system/DynamicLibrary.h"

namespace {

template <typename Function>
bool Find(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(sys::FindLibrarySymbol(library, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

CurlLibrary Load() {
  CurlLibrary curl;
  void* library = sys::LoadDynamicLibrary(RC_CURL_SONAME, curl.error);
  if (library == nullptr) {
    curl.error = std::string(RC_CURL_SONAME) + " could not be loaded (" + curl.error + ")";
    return curl;
  }
  std::string missing;
  Find(library, "curl_global_init", curl.global_init, missing);
  Find(library, "curl_easy_init", curl.easy_init, missing);
  Find(library, "curl_easy_cleanup", curl.easy_cleanup, missing);
  Find(library, "curl_easy_reset", curl.easy_reset, missing);
  Find(library, "curl_easy_setopt", curl.easy_setopt, missing);
  Find(library, "curl_easy_perform", curl.easy_perform, missing);
  Find(library, "curl_easy_getinfo", curl.easy_getinfo, missing);
  Find(library, "curl_easy_strerror", curl.easy_strerror, missing);
  Find(library, "curl_share_init", curl.share_init, missing);
  Find(library, "curl_share_setopt", curl.share_setopt, missing);
  Find(library, "curl_share_cleanup", curl.share_cleanup, missing);
  if (!missing.empty()) {
    curl.error = std::string(RC_CURL_SONAME) + " lacks " + missing;
    return curl;
  }
  if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    curl.error = std::string(RC_CURL_SONAME) + " could not be initialised";
    return curl;
  }
  curl.loaded = true;
  return curl;
}

}  // namespace

const CurlLibrary& Curl() {
  static const CurlLibrary library = Load();
  return library;
}
