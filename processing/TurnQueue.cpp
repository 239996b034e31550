#include "processing/TurnQueue.h"

#include <algorithm>

namespace {

// A chunk is the remaining turns divided by this many times the workers. Large early chunks
// keep each worker in folders of its own instead of meeting the others on a folder's output
// claims and on the queue's cache line for every file; the tail, down to single turns, leaves
// no worker idle while another has a backlog. With 15 threads any value from 1 to 16 gave the
// same no-op pass within the noise (100,000 and 1,000,000 up-to-date files; one file at a time
// took 1.6-2x as long) and the same uneven run; 2 keeps each chunk at most half a worker's
// share of what is left, so one chunk of costly files delays the end less than at 1.
constexpr size_t kChunkShare = 2;

}  // namespace

TurnQueue::TurnQueue(size_t count, size_t workers, const std::vector<uint64_t>& weights)
    : turnCount(count), share(kChunkShare * std::max<size_t>(workers, 1)) {
  if (weights.size() == count && count > 0) {
    weightBefore.resize(count + 1);
    weightBefore[0] = 0;
    for (size_t k = 0; k < count; ++k) weightBefore[k + 1] = weightBefore[k] + weights[k];
  }
}

size_t TurnQueue::ChunkAt(size_t taken) const {
  if (taken >= turnCount) return 0;
  size_t chunk = std::max<size_t>(1, (turnCount - taken) / share);
  if (!weightBefore.empty()) {
    // Nor more than the same share of the remaining weight, so the costliest turns, which a
    // largest-first order puts in front, are not taken by one worker together.
    const uint64_t limit =
        weightBefore[taken] + (weightBefore[turnCount] - weightBefore[taken]) / share;
    const auto from = weightBefore.begin() + static_cast<std::ptrdiff_t>(taken) + 1;
    const auto within = std::upper_bound(from, from + static_cast<std::ptrdiff_t>(chunk), limit);
    chunk = std::max<size_t>(1, static_cast<size_t>(within - from));
  }
  return chunk;
}

bool TurnQueue::Take(size_t& first, size_t& last) {
  size_t taken = takenTurns.load(std::memory_order_relaxed);
  size_t chunk = 0;
  do {
    chunk = ChunkAt(taken);
    if (chunk == 0) return false;
  } while (!takenTurns.compare_exchange_weak(taken, taken + chunk, std::memory_order_relaxed));
  first = taken;
  last = taken + chunk;
  return true;
}
