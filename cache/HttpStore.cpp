#include "cache/HttpStore.h"

#include "base/UrlText.h"
#include "cache/CurlLibrary.h"

namespace {

// A server that accepts and never answers must not hold the run, nor one that trickles: a
// transfer that moves less than a kilobyte a second for this long is a fault (a cache slower than
// that is slower than converting), as is a connection that takes too long.
constexpr long kConnectTimeoutMs = 3000;
constexpr long kStallSeconds = 3;
constexpr long kStallBytesPerSecond = 1024;
constexpr long kTotalTimeoutMs = 120000;

// The body of an answer, kept only when it is the object (status 200) and only up to the size
// the caller allows: a server announcing or sending gigabytes costs no more than that, since the
// transfer stops at the first byte too many.
struct Body {
  CURL* curl;
  std::string* bytes;
  uint64_t limit;
  bool over = false;
};

size_t Receive(char* data, size_t size, size_t count, void* user) {
  Body& body = *static_cast<Body*>(user);
  const size_t n = size * count;
  long status = 0;
  Curl().easy_getinfo(body.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return n;  // an error page: not kept
  if (n > body.limit - body.bytes->size()) {
    body.over = true;
    return 0;  // ends the transfer (CURLE_WRITE_ERROR)
  }
  body.bytes->append(data, n);
  return n;
}

// Answers of a PUT are not read.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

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
  if (code != CURLE_OK) return url + ": " + Curl().easy_strerror(code);
  return url + ": HTTP status " + std::to_string(status);
}

}  // namespace

HttpStore::HttpStore(const std::string& url, const StoreAccess& given) : base(url), access(given) {
  std::string user;
  std::string password;
  if (SplitUrlUser(url, base, user, password) && access.token.empty() && access.user.empty()) {
    access.user = user;
    access.password = password;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  static_assert(sizeof shareMutexes / sizeof shareMutexes[0] == kShareLocks);
  const CurlLibrary& curl = Curl();
  if (!curl.loaded) return;  // every request then fails with the reason
  share = curl.share_init();
  curl.share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
  curl.share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
  curl.share_setopt(share, CURLSHOPT_USERDATA, static_cast<void*>(shareMutexes));
  curl.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

HttpStore::~HttpStore() {
  if (!Curl().loaded) return;
  for (void* handle : pool) Curl().easy_cleanup(handle);
  Curl().share_cleanup(share);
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
  return Curl().loaded ? Curl().easy_init() : nullptr;
}

void HttpStore::ReturnHandle(void* handle) {
  std::lock_guard<std::mutex> lock(poolMutex);
  pool.push_back(handle);
}

void HttpStore::Prepare(void* handle, const std::string& url) const {
  CURL* curl = static_cast<CURL*>(handle);
  const auto setopt = Curl().easy_setopt;
  Curl().easy_reset(curl);
  setopt(curl, CURLOPT_URL, url.c_str());
  setopt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(share));
  // Credentials go with every request, not after a challenge: a server that lets anyone read
  // and only checks writes never asks. They are never part of the URL, so no message shows them.
  if (!access.token.empty()) {
    setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
    setopt(curl, CURLOPT_XOAUTH2_BEARER, access.token.c_str());
  } else if (!access.user.empty()) {
    setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    setopt(curl, CURLOPT_USERNAME, access.user.c_str());
    setopt(curl, CURLOPT_PASSWORD, access.password.c_str());
  }
  if (!access.caFile.empty()) setopt(curl, CURLOPT_CAINFO, access.caFile.c_str());
  // No signals: worker threads make requests, and a timeout must not raise SIGALRM.
  setopt(curl, CURLOPT_NOSIGNAL, 1L);
  setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  setopt(curl, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
}

StoreResult HttpStore::Get(const std::string& name, uint64_t limit, std::string& bytes,
                           std::string& why) {
  const std::string url = base + "/" + name;
  CURL* curl = static_cast<CURL*>(TakeHandle());
  if (curl == nullptr) {
    why = Curl().loaded ? "libcurl could not start a transfer" : Curl().error;
    return StoreResult::Fault;
  }
  Prepare(curl, url);
  bytes.clear();
  Body body{curl, &bytes, limit};
  const CurlLibrary& library = Curl();
  library.easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
  library.easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode code = library.easy_perform(curl);
  long status = 0;
  library.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  ReturnHandle(curl);
  if (body.over) {
    bytes.clear();
    why = url + ": the answer is longer than the " + std::to_string(limit) + " bytes expected";
    return StoreResult::Corrupt;
  }
  if (code == CURLE_OK && status == 200) return StoreResult::Ok;
  if (code == CURLE_OK && status == 404) return StoreResult::Missing;
  why = Describe(code, status, url);
  return StoreResult::Fault;
}

StoreResult HttpStore::Put(const std::string& name, const std::string& bytes, std::string& why) {
  const std::string url = base + "/" + name;
  CURL* curl = static_cast<CURL*>(TakeHandle());
  if (curl == nullptr) {
    why = Curl().loaded ? "libcurl could not start a transfer" : Curl().error;
    return StoreResult::Fault;
  }
  Prepare(curl, url);
  Upload upload{&bytes, 0};
  const CurlLibrary& library = Curl();
  library.easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  library.easy_setopt(curl, CURLOPT_READFUNCTION, Send);
  library.easy_setopt(curl, CURLOPT_READDATA, &upload);
  library.easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  library.easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  const CURLcode code = library.easy_perform(curl);
  long status = 0;
  library.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  ReturnHandle(curl);
  if (code == CURLE_OK && status >= 200 && status < 300) return StoreResult::Ok;
  why = Describe(code, status, url);
  // The server is there and reads, but will not take writes from us.
  if (code == CURLE_OK && (status == 401 || status == 403 || status == 405)) {
    return StoreResult::Refused;
  }
  return StoreResult::Fault;
}
