#include "processing/Shard.h"

#include <cerrno>
#include <cstdlib>

#include "base/ShardHash.h"
#include "processing/ShardPlan.h"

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
    if (!countText.empty()) {
      uint64_t given = 0;
      if (!ParseCount(countText, given)) {
        error = "shard count '" + countText + "' is not a number";
        return false;
      }
      if (given != count) {
        error = "/shard=auto/" + countText + " asks for " + countText +
                " shards, but the Slurm array has " + std::to_string(count) +
                " tasks (SLURM_ARRAY_TASK_COUNT): give the array as many tasks as shards";
        return false;
      }
    } else if (count == 1) {
      // sbatch --array=3 to re-run task 3 of 8 starts an array of one task: taken at its word
      // it would convert the whole tree as shard 0 of 1 beside the other shards' outputs.
      error = "/shard=auto in a Slurm array of 1 task (SLURM_ARRAY_TASK_ID=" +
              std::to_string(index + minimum) +
              ") would convert the whole tree as shard 0 of 1: re-run one task of an array with "
              "scontrol requeue <job>_<task>, or name its shard (/shard=<task>/<tasks>)";
      return false;
    }
    return SetShard(index, count, shard, error, "Slurm array");
  }
  if (!error.empty()) return false;
  if (ReadNumberVariable(environment, "JOB_COMPLETION_INDEX", index, error)) {
    if (!countText.empty()) {
      if (!ParseCount(countText, count)) {
        error = "shard count '" + countText + "' is not a number";
        return false;
      }
      uint64_t variable = 0;
      if (ReadNumberVariable(environment, "RC_SHARD_COUNT", variable, error) && variable != count) {
        error = "/shard=auto/" + countText + " asks for " + countText +
                " shards, but RC_SHARD_COUNT is " + std::to_string(variable);
        return false;
      }
      if (!error.empty()) return false;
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

bool ReadSplit(const std::string& value, const EnvironmentReader& environment, ShardSpec& shard,
               std::string& error) {
  const size_t slash = value.find('/');
  const std::string first = value.substr(0, slash);
  const std::string second = slash == std::string::npos ? std::string() : value.substr(slash + 1);
  if (first == "auto") return ReadAutomaticShard(second, environment, shard, error);
  uint64_t index = 0;
  uint64_t count = 0;
  if (!ParseCount(first, index) || !ParseCount(second, count)) {
    error = "/shard='" + value + "' is neither i/n nor auto, with or without hash: (e.g. /shard=3/8)";
    return false;
  }
  return SetShard(index, count, shard, error, "/shard=" + value);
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
  std::string given;
  if (!config.GetKeyValue("shard", given, ePriorityAny)) return true;
  const std::string hashPrefix = "hash:";
  const bool hash = given.compare(0, hashPrefix.size(), hashPrefix) == 0;
  const std::string value = hash ? given.substr(hashPrefix.size()) : given;
  if (!ReadSplit(value, environment, shard, error)) return false;
  shard.hash = hash;
  return true;
}

std::vector<uint32_t> HashShards(const std::vector<std::string>& files, uint32_t count,
                                 const std::vector<size_t>* together) {
  std::vector<uint32_t> shards;
  shards.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& keyFile = together != nullptr ? files[(*together)[i]] : files[i];
    shards.push_back(ShardOfPath(CollisionKey(keyFile), count));
  }
  return shards;
}
