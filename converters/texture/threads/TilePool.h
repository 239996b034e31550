// Worker threads that share the tiles of one file's work, for every file of a run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TilePool {
 public:
  /// Starts `workers` threads (0: every Run works on the calling thread alone).
  explicit TilePool(unsigned workers);
  ~TilePool();
  TilePool(const TilePool&) = delete;
  TilePool& operator=(const TilePool&) = delete;

  /// Calls `work(i)` once for every i in [0, count), on idle workers and on the calling
  /// thread, which only takes tiles of its own call (so a call never waits for a worker that
  /// is busy elsewhere). Returns when all are done; rethrows the first exception of a tile.
  void Run(size_t count, const std::function<void(size_t)>& work);

  unsigned Workers() const { return static_cast<unsigned>(threads.size()); }

 private:
  friend class TileStream;

  struct Job {
    const std::function<void(size_t)>* work = nullptr;
    size_t count = 0;
    size_t available = 0;  // tiles below this may be taken
    size_t next = 0;       // first tile nobody has taken
    size_t done = 0;
    std::exception_ptr error;
  };

  // A job with a tile that may be taken now, oldest first; null if none (lock held).
  Job* Claimable();
  // Works on the tiles of `job` on the calling thread until none is left to take, then waits
  // for the workers' tiles of it; rethrows the first exception of a tile (lock held).
  void Complete(Job& job, std::unique_lock<std::mutex>& lock);

  // Takes the next tile of `job` (lock held); drops the job from the queue once all are taken.
  size_t Claim(Job& job);
  void Finish(Job& job, size_t tile, std::unique_lock<std::mutex>& lock);
  void WorkerLoop();

  std::mutex mutex;
  std::condition_variable wake;      // tiles queued, or stopping
  std::condition_variable finished;  // a job's last tile is done
  std::deque<Job*> jobs;             // jobs with tiles nobody has taken, oldest first
  bool stopping = false;
  std::vector<std::thread> threads;
};

/// Tiles that become ready one after another while the calling thread produces their input
/// (a decoder's rows): idle workers of the pool take the ready ones at once, and Finish does
/// what is left on the calling thread. Without a pool, or with no workers, Finish does all.
class TileStream {
 public:
  TileStream(TilePool* pool, size_t count, std::function<void(size_t)> work);
  /// Cancels what has not started and waits for what has (an abandoned stream).
  ~TileStream();
  TileStream(const TileStream&) = delete;
  TileStream& operator=(const TileStream&) = delete;

  /// Tiles [0, ready) may run from now on.
  void Release(size_t ready);
  /// Releases every tile, works on them with the workers and returns when all are done;
  /// rethrows the first exception of a tile.
  void Finish();
  /// Takes back the tiles nobody has started and waits for the started ones.
  void Cancel();

 private:
  TilePool* pool;
  std::function<void(size_t)> work;
  TilePool::Job job;
  bool queued = false;
  bool ended = false;
};

/// `pool->Run(count, work)`, or every tile in order on the calling thread without a pool.
void RunTiles(TilePool* pool, size_t count, const std::function<void(size_t)>& work);
