#include "processing/ShardPlan.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>

#include "base/AsciiCase.h"
#include "base/PathText.h"

std::string CollisionKey(std::string_view relativePath) {
  const size_t nameStart = FileNameStart(relativePath);
  const size_t dot = relativePath.find_last_of('.');
  const size_t end = dot != std::string_view::npos && dot >= nameStart ? dot : relativePath.size();
  std::string key(relativePath.substr(0, end));
  for (char& c : key) c = c == '\\' ? '/' : c;
  return ToLower(key);
}

namespace {

// Size times time per byte in 128 bits: a tree of terabytes and hours must not overflow, and
// integers give every task the same weights where floating point might round apart.
uint64_t ScaledSize(uint64_t bytes, uint64_t knownMicros, uint64_t knownBytes) {
  if (knownBytes == 0) return bytes;
  const unsigned __int128 product = static_cast<unsigned __int128>(bytes) * knownMicros;
  const unsigned __int128 weight = product / knownBytes;
  return weight > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(weight);
}

struct Group {
  std::string key;
  uint64_t weight = 0;
  std::optional<uint32_t> shard;
};

uint64_t Add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

std::vector<uint32_t> BalancedShards(const std::vector<std::string>& files,
                                     const std::vector<FileCost>& costs, uint32_t count,
                                     std::vector<uint64_t>* weights,
                                     const std::vector<size_t>* together) {
  uint64_t knownMicros = 0;
  uint64_t knownBytes = 0;
  for (const FileCost& cost : costs) {
    if (!cost.micros) continue;
    knownMicros += *cost.micros;
    knownBytes += cost.bytes;
  }
  // Without a single time, sizes alone: the ratio would be 0 / 0.
  const bool scale = knownBytes > 0;

  std::vector<Group> groups;
  std::vector<size_t> groupOf(files.size());
  std::unordered_map<std::string, size_t> byKey;
  byKey.reserve(files.size());
  if (weights) weights->assign(files.size(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    const FileCost& cost = costs[i];
    const uint64_t weight = cost.micros ? *cost.micros
                            : scale     ? ScaledSize(cost.bytes, knownMicros, knownBytes)
                                        : cost.bytes;
    if (weights) (*weights)[i] = weight;
    const std::string& keyFile = together != nullptr ? files[(*together)[i]] : files[i];
    auto [found, added] = byKey.try_emplace(CollisionKey(keyFile), groups.size());
    if (added) groups.push_back({found->first, 0, std::nullopt});
    Group& group = groups[found->second];
    group.weight = Add(group.weight, weight);
    if (cost.shard && *cost.shard < count && (!group.shard || *cost.shard < *group.shard)) {
      group.shard = cost.shard;
    }
    groupOf[i] = found->second;
  }

  std::vector<uint64_t> placed(count, 0);
  std::vector<size_t> order;
  order.reserve(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].shard) {
      placed[*groups[g].shard] = Add(placed[*groups[g].shard], groups[g].weight);
    } else {
      order.push_back(g);
    }
  }
  std::sort(order.begin(), order.end(), [&groups](size_t a, size_t b) {
    if (groups[a].weight != groups[b].weight) return groups[a].weight > groups[b].weight;
    return groups[a].key < groups[b].key;
  });
  // The lightest shard on top; of equal loads the lower number.
  using Load = std::pair<uint64_t, uint32_t>;
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> lightest;
  for (uint32_t shard = 0; shard < count; ++shard) lightest.push({placed[shard], shard});
  std::vector<uint32_t> shardOfGroup(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].shard) shardOfGroup[g] = *groups[g].shard;
  }
  for (const size_t g : order) {
    Load load = lightest.top();
    lightest.pop();
    shardOfGroup[g] = load.second;
    load.first = Add(load.first, groups[g].weight);
    lightest.push(load);
  }
  std::vector<uint32_t> shards(files.size());
  for (size_t i = 0; i < files.size(); ++i) shards[i] = shardOfGroup[groupOf[i]];
  return shards;
}
