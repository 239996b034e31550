// What converters report for the statistics files, and the three reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ConvertContext.h"

/// Dependencies as (user file, used file).
using DependencyList = std::vector<std::pair<std::string, std::string>>;

class Statistics {
 public:
  /// Whether the run records statistics (the key "statistics"); converters' reports are dropped
  /// while it is off. Safe from any thread.
  void Enable(bool on) { enabled = on; }
  bool Enabled() const { return enabled; }
  /// Records that `userFile` uses `usedFile`; safe from any thread. The users of one used file
  /// are reported in the order of their report positions, then in the order they came.
  void AddDependency(const char* userFile, const char* usedFile);
  /// The report position of what the calling thread records from now on: the file's place in
  /// the run, so that the report does not depend on which worker came first. Kept in the
  /// thread's work (and the works begun inside it; system/ThreadWork.h): without a work, what
  /// the thread records stands at position 0.
  static void SetReportPosition(uint64_t position);
  /// Keeps a general entry; safe from any thread. Nothing reads these.
  void AddEntry(const char* key, const char* value1, const char* value2);
  /// The run's file size records (workers' lists are appended after they end).
  std::vector<FileSizeRecord>& FileSizes() { return fileSizes; }

  /// A size record with both sizes rounded up to KB; null texts become empty.
  static FileSizeRecord MakeFileSizeRecord(const char* outputPath, uint32_t sourceBytes,
                                           uint32_t outputBytes, const char* preset,
                                           const char* info);

  void WriteDependencyReport(FILE* file) const;
  void WritePresetReport(FILE* file) const;
  void WriteFileSizeTable(FILE* file) const;

 private:
  // (used file, report position) -> user file; equal keys stay in the order they came.
  std::multimap<std::pair<std::string, uint64_t>, std::string> dependencies;
  std::multimap<std::string, std::pair<std::string, std::string>> entries;
  std::vector<FileSizeRecord> fileSizes;
  mutable std::mutex mutex;
  std::atomic<bool> enabled{false};
};
