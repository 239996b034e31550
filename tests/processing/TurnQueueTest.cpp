#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "processing/TurnQueue.h"

namespace {

struct Chunk {
  size_t first;
  size_t last;
};

std::vector<Chunk> Drain(TurnQueue& queue) {
  std::vector<Chunk> chunks;
  Chunk chunk{};
  while (queue.Take(chunk.first, chunk.last)) chunks.push_back(chunk);
  return chunks;
}

// Taken one after another, the chunks follow each other without a gap or an overlap, shrink
// down to single turns at the end, and are few: large at first, so the workers rarely meet.
TEST(TurnQueue, HandsOutEveryTurnOnceInShrinkingChunks) {
  const struct {
    size_t count;
    size_t workers;
    size_t fewerChunksThan;
  } cases[] = {
      {0, 4, 1}, {1, 4, 2}, {3, 15, 4}, {7, 2, 8}, {1009, 15, 400}, {100003, 15, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " turns, " << c.workers << " workers");
    TurnQueue queue(c.count, c.workers);
    const std::vector<Chunk> chunks = Drain(queue);
    size_t next = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].first, next);
      ASSERT_GT(chunks[i].last, chunks[i].first);
      if (i > 0) {
        EXPECT_LE(chunks[i].last - chunks[i].first, chunks[i - 1].last - chunks[i - 1].first);
      }
      next = chunks[i].last;
    }
    EXPECT_EQ(next, c.count);
    EXPECT_LT(chunks.size(), c.fewerChunksThan);
    if (!chunks.empty()) {
      EXPECT_EQ(chunks.back().last - chunks.back().first, 1u);
    }
    size_t first = 0;
    size_t last = 0;
    EXPECT_FALSE(queue.Take(first, last));  // and stays empty
  }
  // A large queue's first chunk spans many turns, yet no more than a worker's share.
  TurnQueue queue(100003, 15);
  EXPECT_GT(queue.ChunkAt(0), 100u);
  EXPECT_LE(queue.ChunkAt(0), 100003u / 15);
}

// Costly turns in front (largest source first) are taken one at a time while each is more than
// a worker's share of the remaining cost, though the count alone would bundle them; turns that
// cost nothing are chunked by count.
TEST(TurnQueue, KeepsTheCostliestTurnsApart) {
  std::vector<uint64_t> weights(4, 1000);
  weights.resize(100, 1);
  TurnQueue queue(weights.size(), 2, weights);
  EXPECT_GT(queue.ChunkAt(0), 0u);
  const std::vector<Chunk> chunks = Drain(queue);
  ASSERT_GE(chunks.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(chunks[i].first, i);
    EXPECT_EQ(chunks[i].last, i + 1);
  }
  EXPECT_GT(chunks[4].last - chunks[4].first, 1u);
  EXPECT_EQ(chunks.back().last, weights.size());

  const std::vector<uint64_t> nothing(1009, 0);
  TurnQueue weightless(nothing.size(), 15, nothing);
  TurnQueue plain(nothing.size(), 15);
  for (size_t taken : {0u, 500u, 1000u, 1008u, 1009u}) {
    EXPECT_EQ(weightless.ChunkAt(taken), plain.ChunkAt(taken)) << taken;
  }
}

// Workers racing on the queue, more of them than turns too, still get every turn exactly once,
// each its own in rising order.
TEST(TurnQueue, WorkersTakingAtOnceGetEveryTurnExactlyOnce) {
  const struct {
    size_t count;
    size_t workers;
  } cases[] = {{5, 15}, {1009, 15}, {100003, 15}, {100003, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " turns, " << c.workers << " workers");
    std::vector<uint64_t> weights(c.count);
    for (size_t k = 0; k < c.count; ++k) weights[k] = (c.count - k) % 97;
    for (bool weighted : {false, true}) {
      TurnQueue queue(c.count, c.workers, weighted ? weights : std::vector<uint64_t>{});
      std::vector<std::vector<size_t>> turns(c.workers);
      std::vector<std::thread> threads;
      for (size_t w = 0; w < c.workers; ++w) {
        threads.emplace_back([&queue, &mine = turns[w]] {
          size_t first = 0;
          size_t last = 0;
          while (queue.Take(first, last)) {
            for (size_t t = first; t < last; ++t) mine.push_back(t);
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      std::vector<int> seen(c.count, 0);
      for (const std::vector<size_t>& mine : turns) {
        for (size_t i = 0; i < mine.size(); ++i) {
          ASSERT_LT(mine[i], c.count);
          ++seen[mine[i]];
          if (i > 0) {
            EXPECT_LT(mine[i - 1], mine[i]);
          }
        }
      }
      for (size_t k = 0; k < c.count; ++k) ASSERT_EQ(seen[k], 1) << "turn " << k;
    }
  }
}

}  // namespace
