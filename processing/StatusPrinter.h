// What a terminal shows while a run goes on: the status line at its foot (the files done of
// all, the counts so far, the elapsed time and the file started last, cut in the middle to the
// terminal's width) and the run's percentage in its title. Drawn at most every 100 ms, and once
// more at the end, so workers pass by without a lock between two redraws.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "log/Log.h"
#include "stats/RunReport.h"

class StatusPrinter {
 public:
  StatusPrinter(RcLog& log, bool statusLine, bool title)
      : log(log), statusLine(statusLine), title(title) {}

  /// Whether anything is shown at all.
  bool Shows() const { return statusLine || title; }
  /// The run has `total` files; the clock starts.
  void Start(size_t total);
  /// `entry` started: the lines drawn from now on name it.
  void Began(const std::string& entry);
  /// Whether a redraw is due (always when `force`d).
  bool Due(bool force) const;
  /// Draws `done` files with `counts` when a redraw is due (always when `force`d).
  void Show(size_t done, const ResultCounts& counts, bool force);
  /// The run is over: the status line is wiped and the title cleared.
  void End();

  /// The status line's text for `width` columns (0: no limit).
  static std::string Line(size_t done, size_t total, const ResultCounts& counts,
                          uint32_t elapsedMs, const std::string& entry, size_t width);

 private:
  RcLog& log;
  const bool statusLine;
  const bool title;
  size_t total = 0;
  uint32_t startTime = 0;
  std::mutex mutex;  // guards the entry and the drawing
  std::string currentEntry;
  std::atomic<uint32_t> lastShown{0};
  std::atomic<bool> shownOnce{false};
};
