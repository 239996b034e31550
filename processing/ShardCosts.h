// What a farm knows of each file's cost: the cost files its shards leave in the target root,
// one per shard ("rc_shard_costs.shard3of8.txt"), read by every task to plan the partition.
//
// File format, text:
//   rc shard costs 2
//   <stamp> <shard>/<count> <basis> <measured> <source size> <source time> <path>   a line a file
// stamp: when the line was written (ns since 1970); shard and count: where that run planned the
// file; basis: the time (microseconds) the partition weighed the file by in that run, "-" where
// it used none; measured: the last conversion time (microseconds), "-" where none is known;
// source size and last-write time (ns) as they stood when the run began; path: relative to the
// source root, "/" separators.
//
// A file's newest line (of all the target root's cost files) decides. While its source is as that
// line saw it, the file stays in the line's shard (for the same count) and weighs the line's
// basis: the tasks of one run that start after a sibling rewrote its file then place every file
// as the earlier ones did, and unchanged files never move between runs. Once the source changed,
// the file is dealt anew by the time last measured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "processing/ShardPlan.h"
#include "system/Disk.h"

struct CostLine {
  int64_t stamp = 0;
  uint32_t shard = 0;
  uint32_t count = 0;
  std::optional<uint64_t> basis;
  std::optional<uint64_t> measured;
  uint64_t size = 0;
  int64_t modified = 0;
};

/// "rc_shard_costs" with the shard's tag: the name of a shard's cost file, and of its lock.
inline constexpr const char kShardCostsBase[] = "rc_shard_costs";

class ShardCosts {
 public:
  /// Reads every cost file of `targetRoot` (ends in a separator; of shards of any count):
  /// unreadable files and lines that do not parse are passed over.
  void Read(Disk& disk, const std::string& targetRoot);
  /// Parses one cost file's text into `lines` (the newest line of each path kept).
  void Add(const std::string& text);

  /// What the partition of `count` shards knows of each of `files` (`facts`: their sources as
  /// they stand now).
  std::vector<FileCost> Costs(const std::vector<std::string>& files,
                              const std::vector<FileFacts>& facts, uint32_t count) const;
  /// The newest line of `path`, null when there is none.
  const CostLine* Find(const std::string& path) const;
  const std::unordered_map<std::string, CostLine>& Lines() const { return lines; }

  /// The text of a cost file.
  static std::string Text(const std::vector<std::pair<std::string, CostLine>>& lines);

 private:
  std::unordered_map<std::string, CostLine> lines;
};

/// `path` with "/" separators: the cost files' key of a file.
std::string CostKey(const std::string& path);
