#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/ShardHash.h"
#include "processing/ShardCosts.h"
#include "processing/ShardPlan.h"

namespace {

using Names = std::vector<std::string>;

FileCost Cost(std::optional<uint64_t> micros, uint64_t bytes,
              std::optional<uint32_t> shard = std::nullopt) {
  return FileCost{micros, bytes, shard};
}

std::vector<uint64_t> Loads(const std::vector<uint32_t>& shards, const std::vector<FileCost>& costs,
                            uint32_t count) {
  std::vector<uint64_t> loads(count);
  for (size_t i = 0; i < shards.size(); ++i) loads[shards[i]] += costs[i].micros.value_or(0);
  return loads;
}

double MaxOverMean(const std::vector<uint64_t>& loads) {
  uint64_t total = 0;
  for (const uint64_t load : loads) total += load;
  return static_cast<double>(*std::max_element(loads.begin(), loads.end())) * loads.size() / total;
}

TEST(ShardPlan, CollisionKeyIsThePathWithoutItsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"Level1\\Props\\Crate.PNG", "level1/props/crate"},
      {"a/x.jpg", "a/x"},
      {"a.b/x", "a.b/x"},           // a dot in a folder is no extension
      {"a/x.tar.gz", "a/x.tar"},    // only the last one is
      {"noext", "noext"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(CollisionKey(path), key) << path;
}

// An uneven tree of the kind the farm met: mostly small textures, a few dozen times heavier.
Names UnevenTree(std::vector<FileCost>& costs) {
  Names files;
  for (int i = 0; i < 480; ++i) {
    files.push_back("level" + std::to_string(i % 17) + "/tex_" + std::to_string(i) + ".png");
    const uint64_t micros = i % 13 == 0 ? 9000000 + i * 1000 : 300000 + (i % 7) * 50000;
    costs.push_back(Cost(micros, 1000 + static_cast<uint64_t>(i)));
  }
  return files;
}

TEST(ShardPlan, EveryFileInOneShardCollidingNamesTogetherLoadsEven) {
  std::vector<FileCost> costs;
  Names files = UnevenTree(costs);
  // Pairs that name one output: they must share a shard whatever their costs.
  for (int i = 0; i < 40; ++i) {
    files.push_back("pairs/x" + std::to_string(i) + ".png");
    costs.push_back(Cost(1000000, 10));
    files.push_back("pairs/X" + std::to_string(i) + ".jpg");
    costs.push_back(Cost(8000000, 10));
  }
  for (const uint32_t count : {1u, 2u, 8u, 64u}) {
    SCOPED_TRACE("n = " + std::to_string(count));
    const std::vector<uint32_t> shards = BalancedShards(files, costs, count);
    ASSERT_EQ(shards.size(), files.size());
    std::map<std::string, uint32_t> shardOfKey;
    for (size_t i = 0; i < files.size(); ++i) {
      ASSERT_LT(shards[i], count);
      auto [known, added] = shardOfKey.try_emplace(CollisionKey(files[i]), shards[i]);
      EXPECT_EQ(known->second, shards[i]) << files[i];
    }
    const std::vector<uint64_t> loads = Loads(shards, costs, count);
    if (count <= 8) {
      EXPECT_LT(MaxOverMean(loads), 1.05);
    }
    // The same inputs give the same partition: the tasks agree without talking.
    EXPECT_EQ(BalancedShards(files, costs, count), shards);
  }
  // The hash split of the same tree, for scale: what the balanced one improves on.
  std::vector<uint32_t> hashed;
  for (const std::string& file : files) hashed.push_back(ShardOfPath(CollisionKey(file), 8));
  EXPECT_GT(MaxOverMean(Loads(hashed, costs, 8)), 1.1);
}

TEST(ShardPlan, UnknownTimesWeighTheirSizeAtTheKnownFilesRate) {
  const Names files = {"a.png", "b.png", "c.png", "d.png"};
  // 2 us per byte from a and b; c and d have no time.
  const std::vector<FileCost> costs = {Cost(200, 100), Cost(2000, 1000), Cost(std::nullopt, 50),
                                       Cost(std::nullopt, 0)};
  std::vector<uint64_t> weights;
  BalancedShards(files, costs, 2, &weights);
  EXPECT_EQ(weights, (std::vector<uint64_t>{200, 2000, 100, 0}));
  // With no time at all, sizes alone.
  BalancedShards(files, {Cost(std::nullopt, 7), Cost(std::nullopt, 9), Cost(std::nullopt, 1), Cost(std::nullopt, 0)}, 3,
                 &weights);
  EXPECT_EQ(weights, (std::vector<uint64_t>{7, 9, 1, 0}));
  // More shards than groups: the rest stay empty, and no file is lost.
  const std::vector<uint32_t> shards = BalancedShards({"x.png", "x.jpg"}, {Cost(5, 1), Cost(6, 1)}, 8);
  EXPECT_EQ(shards[0], shards[1]);
}

TEST(ShardPlan, FilesWithAShardStayThereAndTheRestFillAroundThem) {
  const Names files = {"a/x.png", "a/x.jpg", "b.png", "c.png", "d.png", "e.png"};
  // x.png stays in shard 1 and takes x.jpg along; b, c, d, e are dealt around the load placed.
  const std::vector<FileCost> costs = {Cost(10, 1, 1), Cost(5, 1), Cost(8, 1),
                                       Cost(4, 1),     Cost(4, 1), Cost(9, 1, 0)};
  // Placed: 9 in shard 0, 15 in shard 1; then b (8) to 0, c (4) to 1, d (4) to 0.
  EXPECT_EQ(BalancedShards(files, costs, 2), (std::vector<uint32_t>{1, 1, 0, 1, 0, 0}));
  // A shard beyond the count places nothing.
  const std::vector<FileCost> stale = {Cost(10, 1, 7), Cost(5, 1)};
  EXPECT_EQ(BalancedShards({"p.png", "q.png"}, stale, 2), (std::vector<uint32_t>{0, 1}));
}

TEST(ShardCosts, TextRoundTripsAndTheNewestLineOfAFileWins) {
  CostLine old{100, 1, 4, 5, 7, 10, 20};
  CostLine newer{200, 3, 4, std::nullopt, 9, 11, 21};
  ShardCosts costs;
  costs.Add(ShardCosts::Text({{"a/x.png", old}, {"b c/y.png", old}}));
  costs.Add(ShardCosts::Text({{"a/x.png", newer}}));
  // Damaged lines are passed over, and so is a file without the header.
  costs.Add("rc shard costs 2\nnot a line\n1 2 3 4\n1 4/4 - - 1 1 shard-out-of-range.png\n");
  costs.Add("another file\n1 0/1 - - 1 1 z.png\n");
  ASSERT_NE(costs.Find("a/x.png"), nullptr);
  EXPECT_EQ(costs.Find("a/x.png")->stamp, 200);
  EXPECT_FALSE(costs.Find("a/x.png")->basis.has_value());
  EXPECT_EQ(costs.Find("a/x.png")->measured, 9u);
  ASSERT_NE(costs.Find("b c/y.png"), nullptr);
  EXPECT_EQ(costs.Find("b c/y.png")->basis, 5u);
  EXPECT_EQ(costs.Lines().size(), 2u);

  // While a source stands as its line saw it, the partition weighs it by the line's basis and
  // keeps it in the line's shard (of the same count); once it changed, the time last measured
  // weighs it and it is dealt anew.
  const std::vector<FileCost> weighed =
      costs.Costs({"b c/y.png", "b c\\y.png", "new.png"},
                  {{true, 10, 20}, {true, 12, 20}, {true, 3, 0}}, 4);
  EXPECT_EQ(weighed[0].micros, 5u);
  EXPECT_EQ(weighed[0].shard, 1u);
  EXPECT_EQ(weighed[1].micros, 7u);
  EXPECT_FALSE(weighed[1].shard.has_value());
  EXPECT_FALSE(weighed[2].micros.has_value());
  EXPECT_EQ(weighed[2].bytes, 3u);
  EXPECT_FALSE(costs.Costs({"b c/y.png"}, {{true, 10, 20}}, 8)[0].shard.has_value());
}

}  // namespace
