// The farm's part of one run with a shard: the shard's lock in the target root (shards of
// another count must not run there at the same time), the files the shard converts, and the
// cost file it leaves for the next partition.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "processing/Shard.h"
#include "processing/ShardCosts.h"
#include "stats/RunReport.h"
#include "system/Disk.h"

struct RunContext;

class ShardRun {
 public:
  /// Takes the shard's lock in `targetRoot` (made when missing; neither in a dry run), refuses to
  /// run beside a shard of another count, and keeps in `files` (paths relative to the source
  /// root, the run's whole list) those of the shard, in their order. Null, with the reason
  /// logged as an error, when the shard must not run. `together` (may be null): for each file
  /// the one whose shard it shares (see BalancedShards).
  static std::unique_ptr<ShardRun> Open(RunContext& run, const std::string& sourceFolder,
                                        const std::string& targetRoot,
                                        std::vector<std::string>& files,
                                        const std::vector<size_t>* together = nullptr);
  ~ShardRun();

  /// Rewrites the shard's cost file with the times `records` (the run's, each of the shard's
  /// file at its `order`) measured; a warning when it cannot be written. A dry run writes
  /// nothing.
  void Close(RunContext& run, const std::vector<FileReport>& records);

 private:
  ShardRun() = default;

  ShardSpec assignment;
  bool dryRun = false;
  std::unique_ptr<DiskLock> lock;
  std::string costsPath;
  /// This shard's files and what the run began with: their sources' facts and the time the
  /// partition weighed each by.
  struct Own {
    std::string key;
    FileFacts facts;
    std::optional<uint64_t> basis;
  };
  std::vector<Own> own;
  /// Lines of this shard's old cost file to keep: files of other shards whose newest line it holds.
  std::vector<std::pair<std::string, CostLine>> kept;
  ShardCosts known;
};
