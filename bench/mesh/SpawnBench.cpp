// What starting the import's process costs: the helper started by posix_spawn (as the
// converter does) against fork of a process holding a model's worth of memory and a pool of
// threads (as the converter did), each to its end.
//   spawn_bench <helper> <model> <runs> <megabytes held> <threads>
// Prints "<ms per spawned import of the model> <ms per spawn of /bin/true> <ms per fork>".
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "system/ChildProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double MillisecondsPerRun(int runs, Work work) {
  work();  // warm-up
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: spawn_bench <helper> <model> <runs> <megabytes held> <threads>\n");
    return 2;
  }
  const std::string helper = argv[1], model = argv[2];
  const int runs = std::atoi(argv[3]);
  // The memory a converting rc holds (other models), touched so it is mapped.
  std::vector<uint8_t> held(size_t(std::atoi(argv[4])) << 20);
  std::memset(held.data(), 1, held.size());
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < std::atoi(argv[5]); ++i) {
    workers.emplace_back([&] {
      std::vector<uint8_t> scratch;
      while (!stop) scratch.assign(size_t(64) << 10, 2);  // workers allocating, as a run's do
    });
  }
  bool ok = true;
  const double import = MillisecondsPerRun(runs, [&] {
    const ChildOutcome outcome = RunChildProcess(helper, {model, "100000000", "100000000"}, {}, std::chrono::seconds(60));
    ok = ok && outcome.end == ChildOutcome::End::Exited && outcome.code == 0 && !outcome.output.empty();
  });
  const double spawn = MillisecondsPerRun(runs, [&] {
    const ChildOutcome outcome = RunChildProcess("/bin/true", {}, {}, std::chrono::seconds(60));
    ok = ok && outcome.end == ChildOutcome::End::Exited;
  });
  const double forked = MillisecondsPerRun(runs, [&] {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
  });
  stop = true;
  for (std::thread& worker : workers) worker.join();
  if (!ok) {
    std::fprintf(stderr, "the helper failed on %s\n", model.c_str());
    return 1;
  }
  std::printf("%.2f %.2f %.2f\n", import, spawn, forked);
  return 0;
}
