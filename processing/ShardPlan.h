// The balanced split of a farm's files: every task computes the same partition of the whole
// tree from the same costs, so the tasks agree on it without talking to each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the partition knows of one file.
struct FileCost {
  /// Its conversion time in microseconds, where the farm measured one; else unknown.
  std::optional<uint64_t> micros;
  /// The source's size in bytes (what stands for the time where none is known).
  uint64_t bytes = 0;
  /// The shard the file was planned into when its source was last as it is now (of the same
  /// count): it stays there, so unchanged files do not move between shards (and their shard's
  /// build record keeps knowing them).
  std::optional<uint32_t> shard;
};

/// The files whose outputs could collide share this key: the path relative to the source root
/// without the file's extension, "/" separators, ASCII letters lower case ("a/X.png" and
/// "a/x.jpg" may both name "a/x.dds").
std::string CollisionKey(std::string_view relativePath);

/// The shard (0 .. count-1) of each of `files`, with `costs` alongside. Files of one collision
/// key form a group that stays together. A group with a member that has a shard of its own goes
/// there (the lowest, should members disagree); the other groups are dealt largest first to the
/// shard with the least so far, counting the placed ones (the lower number on a tie; equal
/// groups in the order of their keys). A file of unknown time weighs its size times the known
/// files' time per byte (its size alone when no time is known). `weights`, when given, receives
/// each file's weight as used.
/// `together`, when given, holds for each file the index of the file whose key it takes (the
/// file whose conversion reads it, see processing/SourceSets.h), so they share a shard.
/// O(files log files): sorting the groups is the largest part.
std::vector<uint32_t> BalancedShards(const std::vector<std::string>& files,
                                     const std::vector<FileCost>& costs, uint32_t count,
                                     std::vector<uint64_t>* weights = nullptr,
                                     const std::vector<size_t>* together = nullptr);
