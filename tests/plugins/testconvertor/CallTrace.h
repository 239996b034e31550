// The test converter's record of every call it receives, one line per call, so end-to-end tests
// can check what the compiler called, in which order, on which thread and with which files.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace testplugin {

class CallTrace {
 public:
  /// Sets the trace file (appended to); an empty path keeps the current one.
  void SetPath(const std::string& path);
  /// Appends "<line> thread=<id>" for the calling thread.
  void Write(const std::string& line);
  /// Whether a trace file is set: per-file callers spare building a line nobody reads.
  bool On() const { return on.load(std::memory_order_relaxed); }

  /// A short number naming the calling thread, equal for calls from the same thread.
  static std::string ThreadId();

 private:
  std::mutex mutex;  // calls arrive from every worker at once
  std::string path;
  std::atomic<bool> on{false};
};

}  // namespace testplugin
