// Which shard of a farm converts a file: a stable hash of its path relative to the source root.
#pragma once

#include <cstdint>
#include <string_view>

/// FNV-1a (64 bit) of `text`.
uint64_t Fnv1a64(std::string_view text);

/// The shard (0 .. count-1) of a file by its path relative to the source root. "\" and "/" count
/// as one separator and ASCII letter case is ignored, so Windows and POSIX machines of one farm
/// agree; a file's shard depends on its own path alone, so files coming and going move no other
/// file. `count` must be at least 1.
uint32_t ShardOfPath(std::string_view relativePath, uint32_t count);
