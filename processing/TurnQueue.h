// The shared queue of "balance": workers take turns 0, 1, ... in chunks that shrink as the
// queue empties (guided self-scheduling).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class TurnQueue {
 public:
  /// `count` turns shared by `workers`. `weights`, when given, holds each turn's expected cost
  /// in turn order (a source's size); empty: the turns cost alike.
  TurnQueue(size_t count, size_t workers, const std::vector<uint64_t>& weights = {});

  /// Takes the next chunk of turns [first, last); false once every turn is taken. Safe to call
  /// from any thread; each turn is handed out once.
  bool Take(size_t& first, size_t& last);

  /// How long the chunk would be that a worker takes when `taken` turns are gone.
  size_t ChunkAt(size_t taken) const;

 private:
  std::atomic<size_t> takenTurns{0};  // the turns handed out so far
  size_t turnCount;
  size_t share;                       // remaining turns (or weight) are divided by this
  std::vector<uint64_t> weightBefore;  // weight of the turns before each, count + 1; or empty
};
