#include "cache/HttpStore.h"

#include <curl/curl.h>

namespace {

// A server that accepts and never answers must not hold the run: a transfer that moves less
// than a byte a second for this long is a fault, as is a connection that takes too long.
constexpr long kConnectTimeoutMs = 3000;
constexpr long kStallSeconds = 3;
constexpr long kTotalTimeoutMs = 120000;

std::once_flag globalInit;

size_t Receive(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct Upload {
  const std::string* bytes;
  size_t offset;
};

size_t Send(char* buffer, size_t size, size_t count, void* user) {
  Upload& upload = *static_cast<Upload*>(user);
  const size_t left = upload.bytes->size() - upload.offset;
  const size_t n = left < size * count ? left : size * count;
  upload.bytes->copy(buffer, n, upload.offset);
  upload.offset += n;
  return n;
}

constexpr int kShareLocks = 8;

std::mutex& ShareMutex(void* user, curl_lock_data data) {
  return static_cast<std::mutex*>(user)[static_cast<int>(data) % kShareLocks];
}

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  ShareMutex(user, data).lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) { ShareMutex(user, data).unlock(); }

std::string Describe(CURLcode code, long status, const std::string& url) {
  if (code != CURLE_OK) return url + ": " + curl_easy_strerror(code);
  return url + ": HTTP status " + std::to_string(status);
}

}  // namespace

HttpStore::HttpStore(const std::string& url) : base(url) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  static_assert(sizeof shareMutexes / sizeof shareMutexes[0] == kShareLocks);
  share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
  curl_share_setopt(share, CURLSHOPT_USERDATA, static_cast<void*>(shareMutexes));
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

HttpStore::~HttpStore() {
  for (void* handle : pool) curl_easy_cleanup(handle);
  curl_share_cleanup(share);
}

void* HttpStore::TakeHandle() {
  {
    std::lock_guard<std::mutex> lock(poolMutex);
    if (!pool.empty()) {
      void* handle = pool.back();
      pool.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void HttpStore::ReturnHandle(void* handle) {
  std::lock_guard<std::mutex> lock(poolMutex);
  pool.push_back(handle);
}

namespace {

void Prepare(CURL* curl, CURLSH* share, const std::string& url) {
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_SHARE, share);
  // No signals: worker threads make requests, and a timeout must not raise SIGALRM.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
}

}  // namespace

StoreResult HttpStore::Get(const std::string& name, std::string& bytes, std::string& why) {
  const std::string url = base + "/" + name;
  CURL* curl = static_cast<CURL*>(TakeHandle());
  if (curl == nullptr) {
    why = "libcurl could not start a transfer";
    return StoreResult::Fault;
  }
  Prepare(curl, static_cast<CURLSH*>(share), url);
  bytes.clear();
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  ReturnHandle(curl);
  if (code == CURLE_OK && status == 200) return StoreResult::Ok;
  if (code == CURLE_OK && status == 404) return StoreResult::Missing;
  why = Describe(code, status, url);
  return StoreResult::Fault;
}

StoreResult HttpStore::Put(const std::string& name, const std::string& bytes, std::string& why) {
  const std::string url = base + "/" + name;
  CURL* curl = static_cast<CURL*>(TakeHandle());
  if (curl == nullptr) {
    why = "libcurl could not start a transfer";
    return StoreResult::Fault;
  }
  Prepare(curl, static_cast<CURLSH*>(share), url);
  Upload upload{&bytes, 0};
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, Send);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  ReturnHandle(curl);
  if (code == CURLE_OK && status >= 200 && status < 300) return StoreResult::Ok;
  why = Describe(code, status, url);
  return StoreResult::Fault;
}
