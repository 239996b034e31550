// SHA-256 of bytes, as lower-case hex: the names of cached objects and the check of their bytes.
#pragma once

#include <string>
#include <string_view>

std::string Sha256Hex(std::string_view bytes);

/// Whether digests can be taken (the library opened at first use); `why` says why not.
bool Sha256Available(std::string& why);

/// An incremental SHA-256 for texts built in parts (a cache key).
class Sha256Builder {
 public:
  Sha256Builder();
  ~Sha256Builder();
  Sha256Builder(const Sha256Builder&) = delete;
  Sha256Builder& operator=(const Sha256Builder&) = delete;
  void Add(std::string_view bytes);
  /// The hex digest (empty when digests cannot be taken); the builder is spent afterwards.
  std::string Finish();

 private:
  void* context;
};
