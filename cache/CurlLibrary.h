// libcurl, opened when the first HTTP store is made instead of linked: libcurl pulls some thirty
// libraries in (TLS stacks, Kerberos, LDAP), whose loading and start-up cost every run about
// 6 ms and 6 MB, and most runs use no HTTP cache.
#pragma once

#include <curl/curl.h>

#include <string>

struct CurlLibrary {
  bool loaded = false;
  std::string error;  // why it could not be loaded
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_share_init) share_init = nullptr;
  decltype(&curl_share_setopt) share_setopt = nullptr;
  decltype(&curl_share_cleanup) share_cleanup = nullptr;
};

/// The library, loaded (and globally initialised) on the first call, by any thread.
const CurlLibrary& Curl();
