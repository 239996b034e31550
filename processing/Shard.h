// The part of the input files one process of a farm converts (the key "shard").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IConfig.h"

struct ShardSpec {
  uint32_t index = 0;
  /// 0: no shard, the run converts every file.
  uint32_t count = 0;
  /// "hash:": each file's shard from its own name alone, not from the balanced partition.
  bool hash = false;
  bool Active() const { return count > 0; }
  /// ".shard3of8" for shard 3 of 8, empty without a shard: what log and statistics names carry.
  std::string Tag() const;
};

/// Reads an environment variable; false when it is not set.
using EnvironmentReader = std::function<bool(const char* name, std::string& value)>;

/// Reads the key "shard": "i/n" (0 <= i < n), "auto" or "auto/n", each also after "hash:".
/// "auto" takes the index and count of a Slurm job array (SLURM_ARRAY_TASK_ID minus
/// SLURM_ARRAY_TASK_MIN, and SLURM_ARRAY_TASK_COUNT, which "auto/n" must equal), else
/// JOB_COMPLETION_INDEX of a Kubernetes Indexed Job with the count from "auto/n" or
/// RC_SHARD_COUNT (equal when both are given). A Slurm array of one task is refused under
/// "auto" without a count: it is how a single task of a larger array gets re-run by mistake.
/// Without the key `shard` stays inactive. False with `error` set when the value or the
/// environment does not name one shard.
bool ReadShard(IConfig& config, const EnvironmentReader& environment, ShardSpec& shard,
               std::string& error);

/// The hash split's shard (0 .. count-1) of each of `files` (paths relative to the source
/// root): ShardOfPath of its CollisionKey, so names that could collide share a shard; with
/// `together`, that of the file it names for each (as for BalancedShards).
std::vector<uint32_t> HashShards(const std::vector<std::string>& files, uint32_t count,
                                 const std::vector<size_t>* together = nullptr);
