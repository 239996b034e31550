// The cache manifest reader on arbitrary bytes (what a shared cache hands back). A manifest it
// takes must hold only names that stay below the target root and sizes a read may ask for, and
// written again it must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cache/Manifest.h"

namespace {

// No absolute path, drive, back-slash, empty part, "." or "..": the name stays below the root.
bool StaysBelowRoot(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find_first_of("\\:") != std::string::npos) {
    return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t end = name.find('/', start);
    const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool Same(const Manifest& a, const Manifest& b) {
  if (a.key != b.key || a.presetSection != b.presetSection || a.presetHash != b.presetHash ||
      a.convertMicroseconds != b.convertMicroseconds || a.outputs.size() != b.outputs.size() ||
      a.records.size() != b.records.size() || a.dependencies.size() != b.dependencies.size()) {
    return false;
  }
  for (size_t i = 0; i < a.outputs.size(); ++i) {
    if (a.outputs[i].name != b.outputs[i].name || a.outputs[i].size != b.outputs[i].size ||
        a.outputs[i].sha256 != b.outputs[i].sha256) {
      return false;
    }
  }
  for (size_t i = 0; i < a.records.size(); ++i) {
    if (a.records[i].preset + a.records[i].info != b.records[i].preset + b.records[i].info) return false;
  }
  for (size_t i = 0; i < a.dependencies.size(); ++i) {
    if (a.dependencies[i].user != b.dependencies[i].user ||
        a.dependencies[i].used != b.dependencies[i].used) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Manifest manifest;
  if (!ReadManifest(text, manifest)) return 0;
  for (const CachedOutput& output : manifest.outputs) {
    if (output.size > kLargestCachedOutput || !StaysBelowRoot(output.name)) std::abort();
  }
  Manifest again;
  if (!ReadManifest(WriteManifest(manifest), again) || !Same(manifest, again)) std::abort();
  return 0;
}
