// What a farm knows of each file's cost: the cost files its shards leave in the target root,
// one per shard ("rc_shard_costs.shard3of8.txt"), read by every task to plan the partition.
//
// File format, text:
//   rc shard costs 1
//   <stamp> <basis> <measured> <source size> <source time> <path>     one line per file
// stamp: when the line was written (ns since 1970); basis: the time (microseconds) the partition
// used for the file in that run, "-" where it used none; measured: the last conversion time
// (microseconds), "-" where none is known; source size and last-write time (ns) as they stood
// when the run began; path: relative to the source root, "/" separators.
//
// A file's newest line (of all the target root's cost files) decides its cost. While its source
// is as that line saw it, the cost is the line's basis: the tasks of one run that start after a
// sibling rewrote its file then see the very costs the earlier ones planned with. Once the source
// changed, the cost is the measured time, which the next partition uses.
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

  /// What the partition weighs each of `files` by (`facts`: their sources as they stand now).
  std::vector<FileCost> Costs(const std::vector<std::string>& files,
                              const std::vector<FileFacts>& facts) const;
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
