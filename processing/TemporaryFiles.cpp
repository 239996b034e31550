#include "processing/TemporaryFiles.h"

#include "TemporaryFileNames.h"
#include "base/PathText.h"

namespace {

constexpr size_t kInfixLength = sizeof kTemporaryNameInfix - 1;
constexpr size_t kSuffixLength = sizeof kTemporaryNameSuffix - 1;

const std::string kPattern = std::string("*") + kTemporaryNameInfix + "*" + kTemporaryNameSuffix;

}  // namespace

std::string OutputOfTemporaryName(const std::string& name) {
  if (name.size() < kInfixLength + kSuffixLength + 1) return std::string();
  if (name.compare(name.size() - kSuffixLength, kSuffixLength, kTemporaryNameSuffix) != 0) {
    return std::string();
  }
  const size_t infix = name.rfind(kTemporaryNameInfix);
  if (infix == std::string::npos || infix == 0) return std::string();
  // The tag between infix and suffix holds no dot.
  const size_t tagStart = infix + kInfixLength;
  const size_t tagEnd = name.size() - kSuffixLength;
  if (tagStart > tagEnd || name.find('.', tagStart) < tagEnd) return std::string();
  return name.substr(0, infix);
}

int DeleteTemporariesOf(Disk& disk, const std::string& outputPath) {
  const std::string folder = GetFolder(outputPath);
  const std::string name = GetFileName(outputPath);
  int deleted = 0;
  for (const DirectoryEntry& entry : disk.Find(folder, kPattern)) {
    if (entry.kind != FileKind::File || OutputOfTemporaryName(entry.name) != name) continue;
    if (disk.Delete(folder + entry.name)) ++deleted;
  }
  return deleted;
}

int StaleTemporaries::DeleteFor(Disk& disk, const std::string& outputPath) {
  const std::string folder = GetFolder(outputPath);
  const std::string name = GetFileName(outputPath);
  std::vector<std::string> stale;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto [found, added] = folders.try_emplace(folder);
    if (added) {
      for (const DirectoryEntry& entry : disk.Find(folder, kPattern)) {
        const std::string output = OutputOfTemporaryName(entry.name);
        if (entry.kind == FileKind::File && !output.empty()) found->second.emplace(output, entry.name);
      }
    }
    auto range = found->second.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) stale.push_back(it->second);
    found->second.erase(range.first, range.second);
  }
  int deleted = 0;
  for (const std::string& temporary : stale) {
    if (disk.Delete(folder + temporary)) ++deleted;
  }
  return deleted;
}
