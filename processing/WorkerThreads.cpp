#include "processing/WorkerThreads.h"

#include <new>
#include <vector>

#include "base/ThreadScratch.h"

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

void RunOnWorkerThreads(size_t count, const WorkerSlice& work,
                        const std::function<void(size_t, const std::exception&)>& startFailed,
                        const ThreadStarter& start) {
  std::vector<std::thread> workers;
  std::vector<size_t> notStarted;
  workers.reserve(count);
  notStarted.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    try {
      workers.push_back(start([&work, i] {
        struct ReleaseAtEnd {
          ~ReleaseAtEnd() { ReleaseThreadScratch(); }
        } releaseAtEnd;
        work(i, true);
      }));
    } catch (const std::system_error& error) {
      notStarted.push_back(i);
      startFailed(i, error);
    } catch (const std::bad_alloc& error) {
      // Thrown before the thread exists (its body or stack could not be had): nothing runs yet,
      // so the slice is safe to run here, where an escaping exception would end the process.
      notStarted.push_back(i);
      startFailed(i, error);
    }
  }
  // Nothing may be merged while any worker still runs.
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }
  for (size_t i : notStarted) work(i, false);
}
