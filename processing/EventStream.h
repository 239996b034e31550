// The event stream of a run (/events=<path>): a JSON line for each file as it finishes,
// appended to a file or FIFO that an engine tails to load outputs again.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "IConfig.h"
#include "log/Log.h"
#include "stats/RunReport.h"
#include "system/AppendStream.h"

class EventStream {
 public:
  /// Null without the key "events" (or with an empty path).
  static std::unique_ptr<EventStream> Open(IConfig* config, RcLog& log);
  EventStream(std::string path, RcLog& log);

  /// Appends the line of `file`, stamped with the time now. Safe from any thread; a stream that
  /// cannot be written is said once, a FIFO without a reader once until one reads.
  void Tell(const FileReport& file);

 private:
  const std::string path;
  RcLog& log;
  std::mutex mutex;  // guards what follows
  sys::AppendStream stream;
  bool saidNoReader = false;
  bool saidFailure = false;
};
