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
    costs.push_back({micros, 1000 + static_cast<uint64_t>(i)});
  }
  return files;
}

TEST(ShardPlan, EveryFileInOneShardCollidingNamesTogetherLoadsEven) {
  std::vector<FileCost> costs;
  Names files = UnevenTree(costs);
  // Pairs that name one output: they must share a shard whatever their costs.
  for (int i = 0; i < 40; ++i) {
    files.push_back("pairs/x" + std::to_string(i) + ".png");
    costs.push_back({1000000, 10});
    files.push_back("pairs/X" + std::to_string(i) + ".jpg");
    costs.push_back({8000000, 10});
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
  const std::vector<FileCost> costs = {{200, 100}, {2000, 1000}, {std::nullopt, 50}, {std::nullopt, 0}};
  std::vector<uint64_t> weights;
  BalancedShards(files, costs, 2, &weights);
  EXPECT_EQ(weights, (std::vector<uint64_t>{200, 2000, 100, 0}));
  // With no time at all, sizes alone.
  BalancedShards(files, {{std::nullopt, 7}, {std::nullopt, 9}, {std::nullopt, 1}, {std::nullopt, 0}}, 3,
                 &weights);
  EXPECT_EQ(weights, (std::vector<uint64_t>{7, 9, 1, 0}));
  // More shards than groups: the rest stay empty, and no file is lost.
  const std::vector<uint32_t> shards = BalancedShards({"x.png", "x.jpg"}, {{5, 1}, {6, 1}}, 8);
  EXPECT_EQ(shards[0], shards[1]);
}

TEST(ShardCosts, TextRoundTripsAndTheNewestLineOfAFileWins) {
  CostLine old{100, 5, 7, 10, 20};
  CostLine newer{200, std::nullopt, 9, 11, 21};
  ShardCosts costs;
  costs.Add(ShardCosts::Text({{"a/x.png", old}, {"b c/y.png", old}}));
  costs.Add(ShardCosts::Text({{"a/x.png", newer}}));
  costs.Add("rc shard costs 1\nnot a line\n1 2 3 4\n");  // damaged lines are passed over
  costs.Add("another file\n1 - - 1 1 z.png\n");         // so is a file without the header
  ASSERT_NE(costs.Find("a/x.png"), nullptr);
  EXPECT_EQ(costs.Find("a/x.png")->stamp, 200);
  EXPECT_FALSE(costs.Find("a/x.png")->basis.has_value());
  EXPECT_EQ(costs.Find("a/x.png")->measured, 9u);
  ASSERT_NE(costs.Find("b c/y.png"), nullptr);
  EXPECT_EQ(costs.Find("b c/y.png")->basis, 5u);
  EXPECT_EQ(costs.Lines().size(), 2u);

  // While a source stands as its line saw it, the partition weighs it by the line's basis; once
  // it changed, by the time last measured.
  const std::vector<FileCost> weighed =
      costs.Costs({"b c/y.png", "b c\\y.png", "new.png"},
                  {{true, 10, 20}, {true, 12, 20}, {true, 3, 0}});
  EXPECT_EQ(weighed[0].micros, 5u);
  EXPECT_EQ(weighed[1].micros, 7u);
  EXPECT_FALSE(weighed[2].micros.has_value());
  EXPECT_EQ(weighed[2].bytes, 3u);
}

}  // namespace
