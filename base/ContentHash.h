// A fast non-cryptographic hash of bytes (XXH3, 64 bits): tells content apart for build records
// and caches, and checks their entries. Not for anything an attacker chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

uint64_t HashBytes(const void* data, size_t size);
inline uint64_t HashBytes(std::string_view bytes) { return HashBytes(bytes.data(), bytes.size()); }

/// HashBytes of bytes given in parts (a file read in pieces): the same value as HashBytes of
/// them all at once.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;
  void Add(const void* data, size_t size);
  uint64_t Finish() const;

 private:
  void* state;
};
