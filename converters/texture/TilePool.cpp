#include "TilePool.h"

#include <algorithm>

TilePool::TilePool(unsigned workers) {
  threads.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { WorkerLoop(); });
}

TilePool::~TilePool() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& thread : threads) thread.join();
}

size_t TilePool::Claim(Job& job) {
  size_t tile = job.next++;
  if (job.next == job.count) jobs.erase(std::find(jobs.begin(), jobs.end(), &job));
  return tile;
}

void TilePool::Finish(Job& job, size_t tile, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::exception_ptr error;
  try {
    (*job.work)(tile);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error && !job.error) job.error = error;
  // After this the job may end at once: nothing of it is touched again.
  if (++job.done == job.count) finished.notify_all();
}

void TilePool::WorkerLoop() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return stopping || !jobs.empty(); });
    if (stopping) return;
    Job& job = *jobs.front();
    size_t tile = Claim(job);
    Finish(job, tile, lock);
  }
}

void TilePool::Run(size_t count, const std::function<void(size_t)>& work) {
  if (count == 0) return;
  Job job;
  job.work = &work;
  job.count = count;
  std::unique_lock<std::mutex> lock(mutex);
  if (count > 1 && !threads.empty()) {
    jobs.push_back(&job);
    wake.notify_all();
  }
  bool queued = count > 1 && !threads.empty();
  while (job.next < job.count) {
    size_t tile = queued ? Claim(job) : job.next++;
    Finish(job, tile, lock);
  }
  finished.wait(lock, [&] { return job.done == job.count; });
  if (job.error) std::rethrow_exception(job.error);
}

void RunTiles(TilePool* pool, size_t count, const std::function<void(size_t)>& work) {
  if (pool != nullptr) {
    pool->Run(count, work);
    return;
  }
  for (size_t i = 0; i < count; ++i) work(i);
}
