// What converters report for the statistics files, and the three reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "ConvertContext.h"

/// Dependencies as (user file, used file).
using DependencyList = std::vector<std::pair<std::string, std::string>>;

class Statistics {
 public:
  /// While `list` is set on a thread, every dependency noted on that thread is appended to it
  /// too, whether statistics are on or not: what a cache keeps of one conversion. Null ends it.
  static void CaptureDependencies(DependencyList* list);
  /// Tells the capture of the calling thread (if any) of a dependency a converter reported.
  static void NoteDependency(const char* userFile, const char* usedFile);
  /// Whether the run records statistics (the key "statistics"); converters' reports are dropped
  /// while it is off. Safe from any thread.
  void Enable(bool on) { enabled = on; }
  bool Enabled() const { return enabled; }
  /// Records that `userFile` uses `usedFile`; safe from any thread.
  void AddDependency(const char* userFile, const char* usedFile);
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
  std::multimap<std::string, std::string> dependencies;  // used file -> user file
  std::multimap<std::string, std::pair<std::string, std::string>> entries;
  std::vector<FileSizeRecord> fileSizes;
  mutable std::mutex mutex;
  std::atomic<bool> enabled{false};
};
