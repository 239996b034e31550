#include "threads/SharedTilePool.h"

TilePool* SharedTilePool::Get(int threadCount) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!started) {
    started = true;
    if (threadCount > 1) pool = std::make_unique<TilePool>(static_cast<unsigned>(threadCount - 1));
  }
  return pool.get();
}
