#include "processing/EventStream.h"

#include "stats/FileEvent.h"
#include "system/Clock.h"

std::unique_ptr<EventStream> EventStream::Open(IConfig* config, RcLog& log) {
  std::string path;
  if (!config->GetKeyValue("events", path, ePriorityAny) || path.empty()) return nullptr;
  return std::make_unique<EventStream>(path, log);
}

EventStream::EventStream(std::string path, RcLog& log)
    : path(std::move(path)), log(log), stream(this->path) {}

void EventStream::Tell(const FileReport& file) {
  const std::string line = FileEventLine(file, sys::WallClockNanoseconds() / 1000000);
  std::lock_guard<std::mutex> lock(mutex);
  std::string reason;
  switch (stream.Append(line, reason)) {
    case sys::AppendStream::Result::Written:
      saidNoReader = false;
      return;
    case sys::AppendStream::Result::NoReader:
      // A message, not a warning: an engine that is not running yet is no fault of the run.
      if (!saidNoReader) {
        log.Log("No one reads the events at %s: files finished until someone does are not told",
                path.c_str());
      }
      saidNoReader = true;
      return;
    case sys::AppendStream::Result::Failed:
      if (!saidFailure) log.LogWarning("Cannot write the events to %s: %s", path.c_str(), reason.c_str());
      saidFailure = true;
      return;
  }
}
