#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/ShardHash.h"
#include "config/Config.h"
#include "processing/Shard.h"

namespace {

using Names = std::vector<std::string>;
using Environment = std::map<std::string, std::string>;

// A tree of the shape asset trees have: folders of files that differ only near the end.
Names SampleTree(int count) {
  Names names;
  for (int i = 0; i < count; ++i) {
    names.push_back("level" + std::to_string(i % 13) + "/props/crate_" + std::to_string(i) +
                    (i % 3 == 0 ? "_ddn.tif" : "_diff.png"));
  }
  return names;
}

Names ShardFiles(const Names& all, uint32_t index, uint32_t count) {
  const std::vector<uint32_t> shards = HashShards(all, count);
  Names kept;
  for (size_t i = 0; i < all.size(); ++i) {
    if (shards[i] == index) kept.push_back(all[i]);
  }
  return kept;
}

EnvironmentReader ReaderOf(const Environment& environment) {
  return [environment](const char* name, std::string& value) {
    const auto found = environment.find(name);
    if (found == environment.end()) return false;
    value = found->second;
    return true;
  };
}

TEST(Shard, TheHashSplitKeepsCollidingNamesTogether) {
  const Names pairs = {"a/x.png", "a/X.jpg", "b/y.tga", "b/y.tif", "c/z.png", "c/z.psd"};
  for (uint32_t index = 0; index < 8; ++index) {
    const Names kept = ShardFiles(pairs, index, 8);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      EXPECT_EQ(std::count(kept.begin(), kept.end(), pairs[i]),
                std::count(kept.begin(), kept.end(), pairs[i + 1]))
          << pairs[i];
    }
  }
}

TEST(Shard, EveryFileFallsIntoExactlyOneShardInItsOrder) {
  const Names all = SampleTree(1000);
  for (const uint32_t count : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE("n = " + std::to_string(count));
    std::map<std::string, int> seen;
    size_t largest = 0;
    for (uint32_t index = 0; index < count; ++index) {
      const Names kept = ShardFiles(all, index, count);
      // The shard keeps the enumeration order, so a shard converts as a single run would.
      EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [&all](const auto& a, const auto& b) {
        return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
      }));
      for (const std::string& name : kept) ++seen[name];
      largest = std::max(largest, kept.size());
    }
    EXPECT_EQ(seen.size(), all.size());
    for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
    // Balanced: no shard holds much more than its share (a loose bound against a bad hash).
    EXPECT_LE(largest, all.size() / count + all.size() / count / 2 + 8);
  }
}

TEST(Shard, AddingAFileMovesNoOtherFile) {
  const Names all = SampleTree(500);
  Names more = all;
  more.insert(more.begin() + 250, "level3/props/new_file.png");
  more.push_back("zz/another.tga");
  for (const uint32_t count : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE("n = " + std::to_string(count));
    for (uint32_t index = 0; index < count; ++index) {
      Names before = ShardFiles(all, index, count);
      Names after = ShardFiles(more, index, count);
      std::erase(after, "level3/props/new_file.png");
      std::erase(after, "zz/another.tga");
      EXPECT_EQ(before, after);
    }
  }
}

TEST(Shard, SeparatorsAndLetterCaseDoNotChangeTheShard) {
  EXPECT_EQ(ShardOfPath("Level1\\Props\\Crate.PNG", 64), ShardOfPath("level1/props/crate.png", 64));
  // FNV-1a 64 as published, so tools of other languages can compute the same shards.
  EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cull);
}

struct ShardCase {
  const char* value;  // null: no key
  Environment environment;
  bool ok;
  uint32_t index;
  uint32_t count;
  const char* errorPart;
};

TEST(Shard, ReadsTheKeyAndTheEnginesEnvironment) {
  const ShardCase cases[] = {
      {nullptr, {{"SLURM_ARRAY_TASK_ID", "2"}}, true, 0, 0, ""},
      {"3/8", {}, true, 3, 8, ""},
      {"0/1", {}, true, 0, 1, ""},
      {"8/8", {}, false, 0, 0, "out of range"},
      {"1/0", {}, false, 0, 0, "out of range"},
      {"3", {}, false, 0, 0, "neither i/n nor auto"},
      {"-1/4", {}, false, 0, 0, "neither i/n nor auto"},
      {"1/4x", {}, false, 0, 0, "neither i/n nor auto"},
      {"auto", {}, false, 0, 0, "neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX"},
      {"auto", {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, true, 2, 4, ""},
      {"auto",
       {{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}},
       true, 3, 4, ""},
      {"auto",
       {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_STEP", "2"}},
       false, 0, 0, "step of 2"},
      {"auto", {{"SLURM_ARRAY_TASK_ID", "2"}}, false, 0, 0, "SLURM_ARRAY_TASK_COUNT is not"},
      {"auto", {{"SLURM_ARRAY_TASK_ID", "x"}}, false, 0, 0, "is not a number"},
      {"auto", {{"JOB_COMPLETION_INDEX", "5"}}, false, 0, 0, "no shard count is given"},
      {"auto/8", {{"JOB_COMPLETION_INDEX", "5"}}, true, 5, 8, ""},
      {"auto/4", {{"JOB_COMPLETION_INDEX", "5"}}, false, 0, 0, "out of range"},
      {"auto", {{"JOB_COMPLETION_INDEX", "5"}, {"RC_SHARD_COUNT", "6"}}, true, 5, 6, ""},
      {"auto/6", {{"JOB_COMPLETION_INDEX", "5"}, {"RC_SHARD_COUNT", "6"}}, true, 5, 6, ""},
      {"auto/8", {{"JOB_COMPLETION_INDEX", "5"}, {"RC_SHARD_COUNT", "6"}}, false, 0, 0,
       "/shard=auto/8 asks for 8 shards, but RC_SHARD_COUNT is 6"},
      // A count given beside a Slurm array must be the array's.
      {"auto/4", {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, true, 2, 4, ""},
      {"auto/8", {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, false, 0, 0,
       "/shard=auto/8 asks for 8 shards, but the Slurm array has 4 tasks"},
      // sbatch --array=3 to re-run task 3: an array of one task is not the whole farm.
      {"auto",
       {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "1"}, {"SLURM_ARRAY_TASK_MIN", "3"}},
       false, 0, 0, "a Slurm array of 1 task (SLURM_ARRAY_TASK_ID=3) would convert the whole tree"},
      {"auto/1", {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "1"}}, true, 0, 1, ""},
      {"hash:3/8", {}, true, 3, 8, ""},
      {"hash:auto/8", {{"JOB_COMPLETION_INDEX", "5"}}, true, 5, 8, ""},
      {"hash:", {}, false, 0, 0, "neither i/n nor auto"},
      {"hash:hash:1/2", {}, false, 0, 0, "neither i/n nor auto"},
  };
  for (const ShardCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(no key)");
    Config config;
    if (c.value) config.SetConfigKey(ePriorityCommandLine, "shard", c.value);
    ShardSpec shard;
    std::string error;
    EXPECT_EQ(ReadShard(config, ReaderOf(c.environment), shard, error), c.ok) << error;
    EXPECT_EQ(shard.index, c.index);
    EXPECT_EQ(shard.count, c.count);
    EXPECT_EQ(shard.hash, c.ok && c.value && std::string(c.value).rfind("hash:", 0) == 0);
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

TEST(Shard, TagNamesTheShard) {
  EXPECT_EQ((ShardSpec{3, 8}).Tag(), ".shard3of8");
  EXPECT_EQ(ShardSpec{}.Tag(), "");
}

}  // namespace
