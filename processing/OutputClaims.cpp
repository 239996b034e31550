#include "processing/OutputClaims.h"

std::string OutputClaims::Claim(const std::string& outputKey, const std::string& source) {
  std::lock_guard<std::mutex> lock(mutex);
  auto [entry, added] = sourceOf.try_emplace(outputKey, source);
  if (added || entry->second == source) return std::string();
  return entry->second;
}
