#include "processing/StopOnSignal.h"

#include <atomic>

#include "processing/TemporaryFiles.h"
#include "system/StopSignals.h"

namespace {

std::atomic<RunContext*> stoppableRun{nullptr};

// Runs on the watching thread; the system ends the process with `status` afterwards.
void EndRun(int status) {
  RunContext* run = stoppableRun.exchange(nullptr);
  if (run == nullptr) return;
  const auto inFlight = run->inFlight.Snapshot();
  for (const auto& [source, output] : inFlight) DeleteTemporariesOf(run->disk, output);
  // Messages, not errors: with /wx an error would end the process before the list is out.
  run->log.Log("%s", "");
  if (inFlight.empty()) {
    run->log.Log("Interrupted (exit status %d); the run ends.", status);
  } else {
    run->log.Log("Interrupted (exit status %d); the run ends. Interrupted file%s:", status,
                 inFlight.size() > 1 ? "s" : "");
    for (const auto& [source, output] : inFlight) run->log.Log("   %s", source.c_str());
  }
  run->log.Flush();  // the console too: a stop while nothing converts finds its lines still buffered
  run->log.CloseLogFiles();
}

}  // namespace

StopOnSignal::StopOnSignal(RunContext& run) {
  stoppableRun = &run;
  sys::WatchStopSignals(EndRun);
}

StopOnSignal::~StopOnSignal() {
  stoppableRun = nullptr;
  sys::StopWatchingStopSignals();
}
