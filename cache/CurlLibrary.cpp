#include "cache/CurlLibrary.h"

#include "system/DynamicLibrary.h"

namespace {

CurlLibrary Load() {
  CurlLibrary curl;
  void* library = sys::LoadDynamicLibrary(RC_CURL_SONAME, curl.error);
  if (library == nullptr) {
    curl.error = std::string(RC_CURL_SONAME) + " could not be loaded (" + curl.error + ")";
    return curl;
  }
  std::string missing;
  sys::FindLibraryFunction(library, "curl_global_init", curl.global_init, missing);
  sys::FindLibraryFunction(library, "curl_easy_init", curl.easy_init, missing);
  sys::FindLibraryFunction(library, "curl_easy_cleanup", curl.easy_cleanup, missing);
  sys::FindLibraryFunction(library, "curl_easy_reset", curl.easy_reset, missing);
  sys::FindLibraryFunction(library, "curl_easy_setopt", curl.easy_setopt, missing);
  sys::FindLibraryFunction(library, "curl_easy_perform", curl.easy_perform, missing);
  sys::FindLibraryFunction(library, "curl_easy_getinfo", curl.easy_getinfo, missing);
  sys::FindLibraryFunction(library, "curl_easy_strerror", curl.easy_strerror, missing);
  sys::FindLibraryFunction(library, "curl_share_init", curl.share_init, missing);
  sys::FindLibraryFunction(library, "curl_share_setopt", curl.share_setopt, missing);
  sys::FindLibraryFunction(library, "curl_share_cleanup", curl.share_cleanup, missing);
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
