// A cache behind an HTTP server in the REST layout of bazel-remote (GET and PUT of
// <prefix>/ac/<key> and <prefix>/cas/<sha256>): nginx with WebDAV, bazel-remote, object stores.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cache/CacheStore.h"

class HttpStore : public CacheStore {
 public:
  /// A user part in `url` ("http://user:password@host/") is taken off the URL (so no message
  /// shows it) and used where `access` gives no credentials.
  HttpStore(const std::string& url, const StoreAccess& access);
  ~HttpStore() override;
  HttpStore(const HttpStore&) = delete;
  HttpStore& operator=(const HttpStore&) = delete;

  StoreResult Get(const std::string& name, uint64_t limit, std::string& bytes,
                  std::string& why) override;
  StoreResult Put(const std::string& name, const std::string& bytes, std::string& why) override;

 private:
  void* TakeHandle();
  void ReturnHandle(void* handle);
  void Prepare(void* handle, const std::string& url) const;

  std::string base;  // the URL without its user part and without a trailing "/"
  StoreAccess access;
  void* share = nullptr;
  // Easy handles keep their connection between requests; a pool lets every worker thread take
  // one of its own, and the share hands connections and DNS answers between them.
  std::mutex poolMutex;
  std::vector<void*> pool;
  std::mutex shareMutexes[8];
};
