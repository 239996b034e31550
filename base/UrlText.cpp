#include "base/UrlText.h"

namespace {

// Where the authority of a URL whose "://" ends at `start` ends.
size_t AuthorityEnd(const std::string& text, size_t start) {
  const size_t end = text.find_first_of("/?#\"' \t\r\n", start);
  return end == std::string::npos ? text.size() : end;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      plain += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

}  // namespace

std::string RedactUrlPasswords(const std::string& text) {
  std::string result;
  size_t done = 0;
  for (size_t scheme = text.find("://"); scheme != std::string::npos;
       scheme = text.find("://", scheme + 3)) {
    const size_t start = scheme + 3;
    const size_t end = AuthorityEnd(text, start);
    const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) continue;
    const size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon > at) continue;  // a user without a password
    result.append(text, done, colon + 1 - done).append("***");
    done = at;
  }
  return result.append(text, done, std::string::npos);
}

bool SplitUrlUser(const std::string& url, std::string& bare, std::string& user,
                  std::string& password) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const size_t start = scheme + 3;
  const size_t end = AuthorityEnd(url, start);
  const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start) return false;
  const std::string info = url.substr(start, at - start);
  const size_t colon = info.find(':');
  user = Unescape(info.substr(0, colon));
  password = colon == std::string::npos ? std::string() : Unescape(info.substr(colon + 1));
  bare = url.substr(0, start) + url.substr(at + 1);
  return true;
}
