#include "threads/TilePool.h"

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

TilePool::Job* TilePool::Claimable() {
  for (Job* job : jobs) {
    if (job->next < job->available) return job;
  }
  return nullptr;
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
    Job* job = nullptr;
    wake.wait(lock, [&] { return stopping || (job = Claimable()) != nullptr; });
    if (stopping) return;
    size_t tile = Claim(*job);
    Finish(*job, tile, lock);
  }
}

void TilePool::Complete(Job& job, std::unique_lock<std::mutex>& lock) {
  bool queued = std::find(jobs.begin(), jobs.end(), &job) != jobs.end();
  while (job.next < job.count) {
    size_t tile = queued ? Claim(job) : job.next++;
    Finish(job, tile, lock);
  }
  finished.wait(lock, [&] { return job.done == job.count; });
  if (job.error) std::rethrow_exception(job.error);
}

void TilePool::Run(size_t count, const std::function<void(size_t)>& work) {
  if (count == 0) return;
  Job job;
  job.work = &work;
  job.count = count;
  job.available = count;
  std::unique_lock<std::mutex> lock(mutex);
  if (count > 1 && !threads.empty()) {
    jobs.push_back(&job);
    wake.notify_all();
  }
  Complete(job, lock);
}

TileStream::TileStream(TilePool* pool, size_t count, std::function<void(size_t)> work)
    : pool(pool != nullptr && pool->Workers() > 0 ? pool : nullptr), work(std::move(work)) {
  job.work = &this->work;
  job.count = count;
  if (this->pool != nullptr && count > 0) {
    std::lock_guard<std::mutex> lock(this->pool->mutex);
    this->pool->jobs.push_back(&job);
    queued = true;
  }
}

TileStream::~TileStream() {
  if (!ended) Cancel();
}

void TileStream::Release(size_t ready) {
  if (!queued) return;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    if (ready <= job.available) return;
    job.available = std::min(ready, job.count);
  }
  pool->wake.notify_all();
}

void TileStream::Finish() {
  ended = true;
  if (!queued) {
    for (size_t tile = 0; tile < job.count; ++tile) work(tile);
    return;
  }
  std::unique_lock<std::mutex> lock(pool->mutex);
  job.available = job.count;
  pool->wake.notify_all();
  pool->Complete(job, lock);
}

void TileStream::Cancel() {
  ended = true;
  if (!queued) return;
  std::unique_lock<std::mutex> lock(pool->mutex);
  if (job.next < job.count) pool->jobs.erase(std::find(pool->jobs.begin(), pool->jobs.end(), &job));
  job.count = job.next;
  pool->finished.wait(lock, [&] { return job.done == job.count; });
}

void RunTiles(TilePool* pool, size_t count, const std::function<void(size_t)>& work) {
  if (pool != nullptr) {
    pool->Run(count, work);
    return;
  }
  for (size_t i = 0; i < count; ++i) work(i);
}
