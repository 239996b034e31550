// What became of the files of one run: the one place a file's outcome is counted. The summary
// line, its list of files not converted, the split line, the exit status, the JSON report's
// records and totals, and the status line and title that show the counts while the run goes on
// all read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/Log.h"
#include "processing/StatusPrinter.h"
#include "processing/EventStream.h"
#include "stats/RunReport.h"

class RunTally {
 public:
  /// `statusLine`: keep a status line at the foot of the terminal; `title`: show the run's
  /// percentage in the terminal title; `keepRecords`: keep every file's record.
  RunTally(RcLog& log, bool statusLine, bool title, bool keepRecords);

  /// The run has `totalFiles` files; starts the clock.
  void Start(size_t totalFiles);
  /// Names the converter of the files that follow and starts their group (set between groups,
  /// never while workers run).
  void SetConverter(const std::string& name);
  const std::string& Converter() const { return converter; }
  /// Whether files are told in full (source, converter, time, size, messages): for the kept
  /// records or the event stream.
  bool KeepsRecords() const { return keepRecords || events != nullptr; }
  /// Every finished file is also told to `stream` (null: none), as it finishes.
  void TellEvents(EventStream* stream) { events = stream; }

  /// Where a file that is not converted stands in the summary's list: the list tells the files
  /// of a group by pass (for threads: the retry's failures, the files that ran out of memory
  /// twice, then the workers' failures), then by worker, then in list order.
  struct ListPlace {
    uint32_t pass = 0;
    uint32_t worker = 0;
    uint64_t position = 0;
  };

  /// A file starts: the status line and the title name it (the one started last on any thread).
  void Begin(const std::string& entry);
  /// A file is done with `record.result`; failed and ignored files join the summary's list at
  /// `place`. Safe from any thread; called once per file.
  void Finish(FileReport&& record, const ListPlace& place);
  void Finish(FileReport&& record) { Finish(std::move(record), ListPlace()); }
  /// The file at `order` in the run's list (`source`), told done before, did not get its
  /// output after all: another source of an earlier turn took it. It counts as failed with
  /// `error` (unless it had failed already).
  void Overturn(uint64_t order, const std::string& source, const std::string& error);
  /// The run is over: the status line is wiped and the title cleared.
  void End();

  size_t Count(FileResult result) const { return counts[static_cast<int>(result)].load(); }
  ResultCounts Counts() const;
  /// The failed and ignored files (their sources), as the summary lists them.
  std::vector<std::string> NotConverted();
  /// The failed files, each with its first error ("" when it logged none), in the same order.
  std::vector<std::pair<std::string, std::string>> FailedWithFirstErrors();
  /// The records (with the key "summary") in the order of the run's list.
  std::vector<FileReport> TakeRecords();

 private:
  struct Listed {
    uint32_t group;
    ListPlace place;
    std::string source;
    bool ignored;
    std::string firstError;
  };
  void SortListed();

  StatusPrinter status;
  const bool keepRecords;
  EventStream* events = nullptr;
  size_t total = 0;
  uint32_t group = 0;
  std::string converter;
  std::atomic<size_t> done{0};
  std::atomic<size_t> counts[kFileResultCount] = {};
  // Each file's record by its position in the run's list; like `results`, each worker writes
  // the places of its own files only.
  std::vector<std::optional<FileReport>> records;
  std::mutex mutex;  // guards what follows
  std::vector<FileReport> lateRecords;  // those beyond the list, or of a position told twice
  // Each file's result by its position in the run's list, plus one (0: not told yet); each
  // worker writes the bytes of its own files only.
  std::vector<uint8_t> results;
  std::vector<Listed> listed;
};
