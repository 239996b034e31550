#include "processing/Shard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/ShardHash.h"

namespace {

// A whole decimal number in [0, 2^32) and nothing else.
bool ParseCount(const std::string& text, uint64_t& number) {
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  number = std::strtoull(text.c_str(), nullptr, 10);
  return number <= 0xFFFFFFFFull;
}

bool SetShard(uint64_t index, uint64_t count, ShardSpec& shard, std::string& error,
              const std::string& origin) {
  if (count == 0 || index >= count) {
    error = "shard index " + std::to_string(index) + " of " + std::to_string(count) +
            " is out of range (" + origin + ")";
    return false;
  }
  shard.index = static_cast<uint32_t>(index);
  shard.count = static_cast<uint32_t>(count);
  return true;
}

bool ReadNumberVariable(const EnvironmentReader& environment, const char* name, uint64_t& number,
                        std::string& error) {
  std::string text;
  if (!environment(name, text)) return false;
  if (!ParseCount(text, number)) {
    error = std::string(name) + "='" + text + "' is not a number";
    return false;
  }
  return true;
}

bool ReadAutomaticShard(const std::string& countText, const EnvironmentReader& environment,
                        ShardSpec& shard, std::string& error) {
  uint64_t index = 0;
  uint64_t count = 0;
  if (ReadNumberVariable(environment, "SLURM_ARRAY_TASK_ID", index, error)) {
    if (!ReadNumberVariable(environment, "SLURM_ARRAY_TASK_COUNT", count, error)) {
      if (error.empty()) error = "SLURM_ARRAY_TASK_ID is set but SLURM_ARRAY_TASK_COUNT is not";
      return false;
    }
    // An array given as 1-8 counts its tasks from 1; a step other than 1 leaves gaps that no
    // shard would fill, so it is refused rather than silently converting part of the tree.
    uint64_t minimum = 0;
    if (ReadNumberVariable(environment, "SLURM_ARRAY_TASK_MIN", minimum, error)) {
      if (index < minimum) return SetShard(index, 0, shard, error, "SLURM_ARRAY_TASK_MIN");
      index -= minimum;
    }
    uint64_t step = 1;
    if (ReadNumberVariable(environment, "SLURM_ARRAY_TASK_STEP", step, error) && step != 1) {
      error = "a Slurm array with a step of " + std::to_string(step) + " cannot be sharded";
      return false;
    }
    if (!error.empty()) return false;
    return SetShard(index, count, shard, error, "Slurm array");
  }
  if (!error.empty()) return false;
  if (ReadNumberVariable(environment, "JOB_COMPLETION_INDEX", index, error)) {
    if (!countText.empty()) {
      if (!ParseCount(countText, count)) {
        error = "shard count '" + countText + "' is not a number";
        return false;
      }
    } else if (!ReadNumberVariable(environment, "RC_SHARD_COUNT", count, error)) {
      if (error.empty()) {
        error = "JOB_COMPLETION_INDEX is set but no shard count is given (/shard=auto/<n> or "
                "RC_SHARD_COUNT)";
      }
      return false;
    }
    return SetShard(index, count, shard, error, "JOB_COMPLETION_INDEX");
  }
  if (error.empty()) {
    error = "/shard=auto, but neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set";
  }
  return false;
}

}  // namespace

std::string ShardSpec::Tag() const {
  if (!Active()) return {};
  return ".shard" + std::to_string(index) + "of" + std::to_string(count);
}

bool ReadShard(IConfig& config, const EnvironmentReader& environment, ShardSpec& shard,
               std::string& error) {
  shard = ShardSpec{};
  error.clear();
  std::string value;
  if (!config.GetKeyValue("shard", value, ePriorityAny)) return true;
  const size_t slash = value.find('/');
  const std::string first = value.substr(0, slash);
  const std::string second = slash == std::string::npos ? std::string() : value.substr(slash + 1);
  if (first == "auto") return ReadAutomaticShard(second, environment, shard, error);
  uint64_t index = 0;
  uint64_t count = 0;
  if (!ParseCount(first, index) || !ParseCount(second, count)) {
    error = "/shard='" + value + "' is neither i/n nor auto (e.g. /shard=3/8)";
    return false;
  }
  return SetShard(index, count, shard, error, "/shard=" + value);
}

void KeepShardFiles(const ShardSpec& shard, std::vector<std::string>& fileList) {
  if (!shard.Active()) return;
  fileList.erase(std::remove_if(fileList.begin(), fileList.end(),
                                [&shard](const std::string& entry) {
                                  return ShardOfPath(entry, shard.count) != shard.index;
                                }),
                 fileList.end());
}

void KeepShardFiles(const ShardSpec& shard, IRCLog& log, std::vector<std::string>& fileList) {
  if (!shard.Active()) return;
  const size_t all = fileList.size();
  KeepShardFiles(shard, fileList);
  if (fileList.empty()) {
    log.Log("shard %u of %u: no files", shard.index, shard.count);
    return;
  }
  // Counts as unsigned: the Windows C runtime's printf checks know no %zu.
  log.Log("shard %u of %u: %u of %u files", shard.index, shard.count,
          static_cast<unsigned>(fileList.size()), static_cast<unsigned>(all));
}
