#include "base/ShardHash.h"

#include <string>

#include "base/AsciiCase.h"

uint64_t Fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

uint32_t ShardOfPath(std::string_view relativePath, uint32_t count) {
  std::string normal(relativePath);
  for (char& c : normal) c = c == '\\' ? '/' : c;
  normal = ToLower(normal);
  uint64_t hash = Fnv1a64(normal);
  // FNV's low bits mix poorly for paths that differ only at the end; a final avalanche
  // (SplitMix64's) spreads them before the reduction to a shard.
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebull;
  hash ^= hash >> 31;
  return static_cast<uint32_t>(hash % count);
}
