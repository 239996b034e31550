// Which source writes which output in a run, so that two sources naming the same output
// (grey.png and grey.jpg both giving grey.dds) are an error instead of a silent overwrite, on
// any thread.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

class OutputClaims {
 public:
  /// Records that `source` writes `outputKey` (a normalised absolute path). Returns the other
  /// source when one claimed the output first, else empty (also for the same source again).
  std::string Claim(const std::string& outputKey, const std::string& source);

 private:
  std::mutex mutex;  // workers of a run claim at once
  std::unordered_map<std::string, std::string> sourceOf;
};
