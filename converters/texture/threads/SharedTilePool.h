// The tile pool of one converter object: made on first use, sized by the run's thread count.
#pragma once

#include <memory>
#include <mutex>

#include "threads/TilePool.h"

class SharedTilePool {
 public:
  /// The pool, started on the first call with `threadCount - 1` workers (the thread that
  /// submits tiles works on them too); null when the run has one thread.
  TilePool* Get(int threadCount);

 private:
  std::mutex mutex;
  std::unique_ptr<TilePool> pool;
  bool started = false;
};
