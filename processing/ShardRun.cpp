#include "processing/ShardRun.h"

#include <chrono>
#include <cstdio>
#include <unordered_set>

#include "base/TaggedName.h"
#include "processing/Folders.h"
#include "processing/RunContext.h"
#include "processing/Shard.h"
#include "processing/ShardPlan.h"

namespace {

// The count of a lock file's name "rc_shard_costs.shard<i>of<n>.lock"; 0 when it is no such name.
uint32_t CountOfLockName(const std::string& name, uint32_t& index) {
  unsigned shardIndex = 0;
  unsigned count = 0;
  char tail[8] = {};
  const std::string pattern = std::string(kShardCostsBase) + ".shard%uof%u.%7s";
  if (std::sscanf(name.c_str(), pattern.c_str(), &shardIndex, &count, tail) != 3) return 0;
  if (std::string(tail) != "lock") return 0;
  index = shardIndex;
  return count;
}

// A shard of another count that holds its lock in the target root, as "shard 1 of 4"; empty
// when none does. Its lock is taken for a moment to see whether it is held.
std::string OtherCountRunning(Disk& disk, const std::string& targetRoot, uint32_t count) {
  const std::string pattern = std::string(kShardCostsBase) + ".shard*of*.lock";
  for (const DirectoryEntry& entry : disk.Find(targetRoot, pattern)) {
    uint32_t index = 0;
    const uint32_t other = CountOfLockName(entry.name, index);
    if (other == 0 || other == count) continue;
    if (disk.TryLock(targetRoot + entry.name) != nullptr) continue;  // left by a run that ended
    return "shard " + std::to_string(index) + " of " + std::to_string(other);
  }
  return {};
}

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Seconds(uint64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(micros) / 1e6);
  return text;
}

}  // namespace

ShardRun::~ShardRun() = default;

std::unique_ptr<ShardRun> ShardRun::Open(RunContext& run, const std::string& sourceFolder,
                                         const std::string& targetRoot,
                                         std::vector<std::string>& files,
                                         const std::vector<size_t>* together) {
  const ShardSpec& shard = run.shard;
  const std::string tag = shard.Tag();
  std::unique_ptr<ShardRun> opened(new ShardRun());
  opened->assignment = shard;
  // A dry run (/n) writes nothing: no folder, no lock file, no cost file (its "conversions" take
  // no time and would teach the next plan that every file is free).
  opened->dryRun = run.dryRun;
  if (!opened->dryRun) {
    CreateDirectoryPath(run.disk, run.log, targetRoot);
    opened->lock =
        run.disk.TryLock(targetRoot + TaggedName(std::string(kShardCostsBase) + ".lock", tag));
  }
  if (opened->lock == nullptr && !opened->dryRun) {
    run.log.LogError("shard %u of %u already runs on the target root %s (or its lock file "
                     "cannot be made there)",
                     shard.index, shard.count, targetRoot.c_str());
    return nullptr;
  }
  const std::string other = OtherCountRunning(run.disk, targetRoot, shard.count);
  if (!other.empty()) {
    run.log.LogError("This task is shard %u of %u, but %s runs on the target root %s: the "
                     "shards of one target root must have one count",
                     shard.index, shard.count, other.c_str(), targetRoot.c_str());
    return nullptr;
  }

  opened->costsPath = targetRoot + TaggedName(std::string(kShardCostsBase) + ".txt", tag);
  opened->known.Read(run.disk, targetRoot);
  const size_t all = files.size();
  std::vector<uint32_t> shards;
  std::vector<FileFacts> facts;
  std::vector<FileCost> costs;
  std::vector<uint64_t> weights;
  if (shard.hash) {
    shards = HashShards(files, shard.count, together);
  } else {
    // Every task weighs the whole tree alike: one look at each source.
    facts.reserve(all);
    for (const std::string& file : files) {
      facts.push_back(run.disk.Stat(sourceFolder + file).Facts());
    }
    costs = opened->known.Costs(files, facts, shard.count);
    shards = BalancedShards(files, costs, shard.count, &weights, together);
  }

  std::unordered_set<std::string> tree;
  tree.reserve(all);
  size_t measured = 0;
  size_t staying = 0;
  uint64_t total = 0;
  uint64_t mine = 0;
  std::vector<std::string> kept;
  for (size_t i = 0; i < all; ++i) {
    std::string key = CostKey(files[i]);
    if (!shard.hash) {
      measured += costs[i].micros.has_value();
      staying += costs[i].shard.has_value();
      total += weights[i];
    }
    if (shards[i] != shard.index) {
      tree.insert(std::move(key));
      continue;
    }
    Own file;
    file.facts = shard.hash ? run.disk.Stat(sourceFolder + files[i]).Facts() : facts[i];
    if (!shard.hash) {
      file.basis = costs[i].micros;
      mine += weights[i];
    }
    file.key = key;
    tree.insert(std::move(key));
    opened->own.push_back(std::move(file));
    kept.push_back(std::move(files[i]));
  }
  files = std::move(kept);

  // Lines of this shard's old file that are still the newest of a file now in another shard:
  // a sibling that starts later must find them as the earlier ones did.
  std::string oldText;
  if (run.disk.ReadFile(opened->costsPath, oldText)) {
    ShardCosts old;
    old.Add(oldText);
    std::unordered_set<std::string> ownKeys;
    for (const Own& file : opened->own) ownKeys.insert(file.key);
    for (const auto& [path, line] : old.Lines()) {
      if (ownKeys.count(path) || !tree.count(path)) continue;
      const CostLine* newest = opened->known.Find(path);
      if (newest != nullptr && newest->stamp > line.stamp) continue;
      opened->kept.emplace_back(path, line);
    }
  }

  if (files.empty()) {
    run.log.Log("shard %u of %u: no files", shard.index, shard.count);
  } else {
    // Counts as unsigned: the Windows C runtime's printf checks know no %zu.
    run.log.Log("shard %u of %u: %u of %u files", shard.index, shard.count,
                static_cast<unsigned>(files.size()), static_cast<unsigned>(all));
  }
  if (!shard.hash && all > 0) {
    run.log.Log("shard plan: %u files weighed by their last conversion time, %u by their size, "
                "%u unchanged in the shard they had; this shard %s of %s",
                static_cast<unsigned>(measured), static_cast<unsigned>(all - measured),
                static_cast<unsigned>(staying),
                measured > 0 ? Seconds(mine).c_str() : (std::to_string(mine) + " bytes").c_str(),
                measured > 0 ? Seconds(total).c_str() : (std::to_string(total) + " bytes").c_str());
  }
  return opened;
}

void ShardRun::Close(RunContext& run, const std::vector<FileReport>& records) {
  if (dryRun) return;
  // A record's order is its file's place in the run's list, which is this shard's.
  std::vector<const FileReport*> reportOf(own.size(), nullptr);
  for (const FileReport& record : records) {
    if (record.order < own.size()) reportOf[record.order] = &record;
  }
  const int64_t stamp = NowNanoseconds();
  std::vector<std::pair<std::string, CostLine>> lines = std::move(kept);
  lines.reserve(lines.size() + own.size());
  for (size_t i = 0; i < own.size(); ++i) {
    const Own& file = own[i];
    CostLine line;
    line.stamp = stamp;
    line.shard = assignment.index;
    line.count = assignment.count;
    line.basis = file.basis;
    line.size = file.facts.size;
    line.modified = file.facts.modified;
    if (const CostLine* before = known.Find(file.key)) line.measured = before->measured;
    if (const FileReport* report = reportOf[i]) {
      switch (report->result) {
        case FileResult::Converted:
        case FileResult::Copied:
        case FileResult::Failed:
          line.measured = static_cast<uint64_t>(report->milliseconds) * 1000;
          break;
        case FileResult::Ignored:
        case FileResult::PassedOver:
          line.measured = 0;  // no conversion: it costs next to nothing
          break;
        case FileResult::FromCache:
        case FileResult::UpToDate:
          break;  // said nothing of what a conversion costs
      }
    }
    lines.emplace_back(file.key, line);
  }
  const std::string fresh = costsPath + ".new";
  if (!run.disk.WriteFile(fresh, ShardCosts::Text(lines)) || !run.disk.Rename(fresh, costsPath)) {
    run.disk.Delete(fresh);
    run.log.LogWarning("The shard's cost file %s could not be written; the next partition "
                       "weighs its files by their sizes",
                       costsPath.c_str());
  }
}
