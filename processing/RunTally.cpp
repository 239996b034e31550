#include "processing/RunTally.h"

#include <algorithm>
#include <tuple>

RunTally::RunTally(RcLog& log, bool statusLine, bool title, bool keepRecords)
    : status(log, statusLine, title), keepRecords(keepRecords) {}

void RunTally::Start(size_t totalFiles) {
  total = totalFiles;
  results.assign(totalFiles, 0);
  // Each record has its place from the start: the report needs no sort, whatever order the
  // workers finish in.
  if (keepRecords) records.resize(totalFiles);
  status.Start(totalFiles);
}

void RunTally::SetConverter(const std::string& name) {
  converter = name;
  ++group;
}

void RunTally::Begin(const std::string& entry) {
  if (!status.Shows()) return;
  status.Began(entry);
  if (status.Due(false)) status.Show(done.load(), Counts(), false);
}

void RunTally::Finish(FileReport&& record, const ListPlace& place) {
  ++counts[static_cast<int>(record.result)];
  bool firstTold = false;
  if (record.order < results.size()) {
    firstTold = results[record.order] == 0;
    results[record.order] = static_cast<uint8_t>(static_cast<int>(record.result) + 1);
  }
  const bool listedFile = record.result == FileResult::Failed || record.result == FileResult::Ignored;
  // A position belongs to one worker at a time, and a file is overturned only once the workers
  // are done: its record goes into its place without the lock.
  const bool inPlace = keepRecords && firstTold && record.order < records.size();
  if (events != nullptr) events->Tell(record);
  if (listedFile || (keepRecords && !inPlace)) {
    std::lock_guard<std::mutex> lock(mutex);
    if (listedFile) {
      listed.push_back({group, place, record.source, record.result == FileResult::Ignored,
                        record.errors.empty() ? std::string() : record.errors.front()});
    }
    if (keepRecords && !inPlace) lateRecords.push_back(std::move(record));
  }
  if (inPlace) records[record.order] = std::move(record);
  const size_t finished = ++done;
  if (status.Shows() && status.Due(finished == total)) {
    status.Show(finished, Counts(), finished == total);
  }
}

void RunTally::Overturn(uint64_t order, const std::string& source, const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex);
  if (order >= results.size() || results[order] == 0) return;
  const FileResult was = static_cast<FileResult>(results[order] - 1);
  if (was == FileResult::Failed) return;
  --counts[static_cast<int>(was)];
  ++counts[static_cast<int>(FileResult::Failed)];
  results[order] = static_cast<uint8_t>(static_cast<int>(FileResult::Failed) + 1);
  // After the workers' failures: the summary lists it where a one-thread run would not, but the
  // same files fail.
  listed.push_back({group, {3, 0, order}, source, false, error});
  FileReport* record = nullptr;
  if (order < records.size() && records[order].has_value()) {
    record = &*records[order];
  } else {
    for (FileReport& late : lateRecords) {
      if (late.order == order) record = &late;
    }
  }
  if (record != nullptr) {
    record->result = FileResult::Failed;
    record->errors.push_back(error);
  }
}


void RunTally::End() { status.End(); }

ResultCounts RunTally::Counts() const {
  ResultCounts all;
  for (int i = 0; i < kFileResultCount; ++i) all.counts[i] = counts[i].load();
  return all;
}

// Called under the mutex.
void RunTally::SortListed() {
  const auto key = [](const Listed& file) {
    return std::make_tuple(file.group, file.place.pass, file.place.worker, file.place.position);
  };
  std::stable_sort(listed.begin(), listed.end(),
                   [&key](const Listed& a, const Listed& b) { return key(a) < key(b); });
}

std::vector<std::pair<std::string, std::string>> RunTally::FailedWithFirstErrors() {
  std::lock_guard<std::mutex> lock(mutex);
  SortListed();
  std::vector<std::pair<std::string, std::string>> failed;
  for (const Listed& file : listed) {
    if (!file.ignored) failed.emplace_back(file.source, file.firstError);
  }
  return failed;
}

std::vector<std::string> RunTally::NotConverted() {
  std::lock_guard<std::mutex> lock(mutex);
  SortListed();
  std::vector<std::string> sources;
  sources.reserve(listed.size());
  for (const Listed& file : listed) sources.push_back(file.source);
  return sources;
}

std::vector<FileReport> RunTally::TakeRecords() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<FileReport> taken;
  taken.reserve(records.size() + lateRecords.size());
  for (std::optional<FileReport>& record : records) {
    if (record.has_value()) taken.push_back(std::move(*record));
  }
  records.clear();
  if (!lateRecords.empty()) {
    // Records the list had no place for (not expected) go where their position puts them.
    taken.insert(taken.end(), std::make_move_iterator(lateRecords.begin()),
                 std::make_move_iterator(lateRecords.end()));
    lateRecords.clear();
    std::stable_sort(taken.begin(), taken.end(),
                     [](const FileReport& a, const FileReport& b) { return a.order < b.order; });
  }
  return taken;
}
