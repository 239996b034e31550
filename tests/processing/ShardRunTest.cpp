#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "processing/ShardRun.h"

namespace {

using Names = std::vector<std::string>;
using Partition = std::map<std::string, uint32_t>;
using Times = std::function<uint32_t(size_t)>;  // milliseconds of the i-th file

constexpr uint32_t kShards = 4;
constexpr size_t kFiles = 60;

class ShardRunTest : public CompilerFixture {
 protected:
  ShardRunTest() {
    for (size_t i = 0; i < kFiles; ++i) {
      files.AddFileWithContent("src/" + Name(i), std::string(100 + i * 10, 'x'));
    }
  }

  static std::string Name(size_t i) { return "f" + std::to_string(100 + i) + ".png"; }
  static Names Tree() {
    Names tree;
    for (size_t i = 0; i < kFiles; ++i) tree.push_back(Name(i));
    return tree;
  }

  std::unique_ptr<ShardRun> Open(uint32_t index, uint32_t count, Names& kept) {
    run.shard = ShardSpec{index, count};
    kept = Tree();
    return ShardRun::Open(run, "src/", "out/", kept);
  }

  void Close(ShardRun& shard, const Names& kept, const Times& times) {
    std::vector<FileReport> records;
    for (const std::string& name : kept) {
      FileReport record;
      record.order = records.size();
      record.result = FileResult::Converted;
      record.milliseconds = times(static_cast<size_t>(std::stoi(name.substr(1)) - 100));
      records.push_back(record);
    }
    shard.Close(run, records);
  }

  // One run of the farm: the tasks open and close in the given order (task numbers; each opens
  // at its first mention and closes at its second), as a scheduler may start and end them.
  Partition RunFarm(const std::vector<uint32_t>& events, const Times& times) {
    Partition partition;
    std::map<uint32_t, std::unique_ptr<ShardRun>> open;
    std::map<uint32_t, Names> kept;
    for (const uint32_t task : events) {
      if (open.count(task) == 0) {
        open[task] = Open(task, kShards, kept[task]);
        EXPECT_NE(open[task], nullptr) << ConsoleText();
        for (const std::string& name : kept[task]) {
          EXPECT_TRUE(partition.emplace(name, task).second) << name << " in two shards";
        }
      } else {
        Close(*open[task], kept[task], times);
        open[task].reset();
      }
    }
    EXPECT_EQ(partition.size(), kFiles) << "a file fell into no shard";
    return partition;
  }

  static double MaxOverMean(const Partition& partition, const Times& times) {
    std::vector<double> loads(kShards);
    double total = 0;
    for (const auto& [name, shard] : partition) {
      const double t = times(static_cast<size_t>(std::stoi(name.substr(1)) - 100));
      loads[shard] += t;
      total += t;
    }
    return *std::max_element(loads.begin(), loads.end()) * kShards / total;
  }

  void ChangeEverySource() {
    const uint32_t later = files.Tick() + 100;
    for (size_t i = 0; i < kFiles; ++i) files.SetTimestamp("src/" + Name(i), later);
  }
};

// A few slow files whose sizes do not show it: sizes alone mislead the first partition.
const Times kSlowSmallOnes = [](size_t i) { return static_cast<uint32_t>(i % 15 < 2 ? 9000 : 100); };

TEST_F(ShardRunTest, TasksStartingAfterSiblingsFinishedPlanTheSamePartition) {
  const std::vector<uint32_t> oneAfterAnother = {0, 0, 1, 1, 2, 2, 3, 3};
  const std::vector<uint32_t> allAtOnce = {0, 1, 2, 3, 3, 2, 1, 0};
  const std::vector<uint32_t> mixed = {2, 0, 2, 3, 1, 0, 1, 3};

  // No costs yet: sizes.
  const Partition first = RunFarm(oneAfterAnother, kSlowSmallOnes);
  EXPECT_GT(MaxOverMean(first, kSlowSmallOnes), 1.5);

  // The sources changed: the times measured last decide, whichever order the tasks run in.
  ChangeEverySource();
  const Partition second = RunFarm(mixed, kSlowSmallOnes);
  EXPECT_LT(MaxOverMean(second, kSlowSmallOnes), 1.2);
  EXPECT_NE(second, first);
  for (const auto& order : {oneAfterAnother, allAtOnce}) {
    // The same plan again with the sources untouched: what the first tasks of a run saw is what
    // the later ones see, although their siblings rewrote the cost files meanwhile.
    EXPECT_EQ(RunFarm(order, [](size_t) { return 5u; }), second);
  }

  // One source changed: the others stay where they were (their shards' build records know
  // them); only the changed one may move.
  files.SetTimestamp("src/" + Name(7), files.Tick() + 1000);
  const Partition third = RunFarm(mixed, kSlowSmallOnes);
  for (const auto& [name, shard] : third) {
    if (name != Name(7)) {
      EXPECT_EQ(shard, second.at(name)) << name;
    }
  }
}

TEST_F(ShardRunTest, ADryRunPlansButWritesNothing) {
  run.dryRun = true;
  Names kept;
  std::unique_ptr<ShardRun> shard = Open(1, kShards, kept);
  ASSERT_NE(shard, nullptr);
  EXPECT_FALSE(kept.empty());
  Close(*shard, kept, [](size_t) { return 0u; });
  EXPECT_EQ(files.Stat("out").kind, FileKind::Missing);
}

TEST_F(ShardRunTest, AShardOfAnotherCountMustNotRunBeside) {
  Names kept;
  std::unique_ptr<ShardRun> four = Open(0, 4, kept);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(Open(0, 4, kept), nullptr);
  EXPECT_NE(ConsoleText().find("shard 0 of 4 already runs on the target root out/"),
            std::string::npos) << ConsoleText();
  EXPECT_EQ(Open(1, 8, kept), nullptr);
  EXPECT_NE(ConsoleText().find("This task is shard 1 of 8, but shard 0 of 4 runs on the target root"),
            std::string::npos) << ConsoleText();
  EXPECT_NE(Open(1, 4, kept), nullptr);  // a sibling
  four.reset();
  // Its lock file stays behind, but no process holds it: a count may change between runs.
  EXPECT_NE(Open(1, 8, kept), nullptr) << ConsoleText();
}

}  // namespace
