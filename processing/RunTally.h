// What became of the files of one run so far: the counts behind the summary's split, the status
// line and the terminal title that show them while the run goes on, and (for the JSON report)
// every file's record.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "log/Log.h"
#include "system/Disk.h"
#include "stats/RunReport.h"

class RunTally {
 public:
  /// `statusLine`: keep a status line at the foot of the terminal; `title`: show the run's
  /// percentage in the terminal title; `keepRecords`: keep every file's record.
  RunTally(RcLog& log, bool statusLine, bool title, bool keepRecords);

  /// The run has `totalFiles` files; starts the clock.
  void Start(size_t totalFiles);
  /// Names the converter of the files that follow (set between groups, never while workers run).
  void SetConverter(const std::string& name) { converter = name; }
  const std::string& Converter() const { return converter; }
  bool KeepsRecords() const { return keepRecords; }

  /// A file starts: the status line and the title name it.
  void Begin(const std::string& entry);
  /// A file is done. Safe from any thread.
  void Finish(FileReport&& record);
  /// The same for `source`, the record completed with the converter, the time since
  /// `startTime`, the output's size and the warnings and errors captured while it ran.
  void Finish(const std::string& source, FileReport&& record, uint32_t startTime,
              const std::vector<RcLog::CapturedLine>& lines, Disk& disk);
  /// The run is over: the status line is wiped and the title cleared.
  void End();

  size_t Count(FileResult result) const { return counts[static_cast<int>(result)].load(); }
  /// The records in the order of the run's files (`sourceFolder` + each of `files`).
  std::vector<FileReport> TakeRecords(const std::string& sourceFolder,
                                      const std::vector<std::string>& files);

 private:
  void Show(const std::string& entry, bool force);

  RcLog& log;
  const bool statusLine;
  const bool title;
  const bool keepRecords;
  size_t total = 0;
  uint32_t startTime = 0;
  std::string converter;
  std::atomic<size_t> done{0};
  std::atomic<size_t> counts[kFileResultCount] = {};
  std::mutex mutex;  // guards what follows
  std::vector<FileReport> records;
  std::string currentEntry;
  // Read before the mutex, so that the files between two redraws take no lock at all.
  std::atomic<uint32_t> lastShown{0};
  std::atomic<bool> shownOnce{false};
};
