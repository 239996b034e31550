#include "processing/TemporaryFiles.h"

#include "TemporaryFileNames.h"
#include "base/PathText.h"
#include "processing/ScanFolder.h"
#include "processing/record/BuildRecord.h"
#include "system/Clock.h"

namespace {

constexpr size_t kInfixLength = sizeof kTemporaryNameInfix - 1;
constexpr size_t kSuffixLength = sizeof kTemporaryNameSuffix - 1;

const std::string kPattern = std::string("*") + kTemporaryNameInfix + "*" + kTemporaryNameSuffix;

// Whether an rc holds a build record's lock in `targetRoot` (a shard's too). The run's own
// lock would show as held (another open of the file): it is passed over.
bool AnotherRcWorksIn(Disk& disk, const std::string& targetRoot, const std::string& ownLock) {
  const std::string pattern = std::string(BuildRecord::kBaseName) + "*.lock";
  for (const DirectoryEntry& entry : disk.Find(targetRoot, pattern)) {
    if (entry.kind != FileKind::File || entry.name == ownLock) continue;
    LockRefusal refusal = LockRefusal::None;
    if (disk.TryLock(targetRoot + entry.name, refusal) == nullptr &&
        refusal == LockRefusal::Held) {
      return true;
    }
  }
  return false;
}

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
        if (entry.kind != FileKind::File || output.empty()) continue;
        // Nobody's: its output is not being converted, no other rc works here, and nothing has
        // written it since the run began.
        if (sweepLog != nullptr && output != name &&
            disk.Stat(folder + entry.name).Facts().modified < staleBefore) {
          if (disk.Delete(folder + entry.name)) {
            sweepLog->Log("Deleted the stale temporary file %s%s", folder.c_str(),
                          entry.name.c_str());
          }
          continue;
        }
        found->second.emplace(output, entry.name);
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

void StaleTemporaries::Begin(Disk& disk, IRCLog& log, const std::string& targetRoot,
                             const Sweep& sweep) {
  // An unlocked shard cannot tell whether the others are running; a dry run deletes nothing.
  if (sweep.listOnly && !sweep.clean) return;
  if ((sweep.shard && sweep.ownLock.empty()) ||
      AnotherRcWorksIn(disk, targetRoot, sweep.ownLock)) {
    return;
  }
  // File times can be as coarse as two seconds.
  const int64_t before = sys::WallClockNanoseconds() - 2000000000ll;
  if (!sweep.listOnly) {
    std::lock_guard<std::mutex> lock(mutex);
    sweepLog = &log;
    staleBefore = before;
  }
  if (!sweep.clean) return;
  std::vector<std::string> found;
  ScanFolder(disk, targetRoot, kPattern, found, true);
  for (const std::string& relative : found) {
    if (OutputOfTemporaryName(GetFileName(relative)).empty()) continue;
    const std::string path = targetRoot + relative;
    if (disk.Stat(path).Facts().modified >= before) continue;
    if (sweep.listOnly) {
      log.Log("Would delete the stale temporary file %s", path.c_str());
    } else if (disk.Delete(path)) {
      log.Log("Deleted the stale temporary file %s", path.c_str());
    }
  }
}
