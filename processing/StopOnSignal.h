// A run stopped from outside (SIGINT, SIGTERM, Ctrl+C): the temporaries of the files in flight
// are deleted, those files are listed, the logs are closed, and the process ends with 130 or
// 143 without waiting for the conversions.
#pragma once

#include "processing/RunContext.h"

class StopOnSignal {
 public:
  /// While this lives, a stop request ends `run` as described.
  explicit StopOnSignal(RunContext& run);
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
};
