#include "processing/RunTally.h"

#include <algorithm>
#include <tuple>

RunTally::RunTally(RcLog& log, bool statusLine, bool title, bool keepRecords)
    : status(log, statusLine, title), keepRecords(keepRecords) {}

void RunTally::Start(size_t totalFiles) {
  total = totalFiles;
  results.assign(totalFiles, 0);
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
  if (record.order < results.size()) {
    results[record.order] = static_cast<uint8_t>(static_cast<int>(record.result) + 1);
  }
  const bool listedFile = record.result == FileResult::Failed || record.result == FileResult::Ignored;
  if (events != nullptr) events->Tell(record);
  if (listedFile || keepRecords) {
    std::lock_guard<std::mutex> lock(mutex);
    if (listedFile) {
      listed.push_back({group, place, record.source, record.result == FileResult::Ignored,
                        record.errors.empty() ? std::string() : record.errors.front()});
    }
    if (keepRecords) records.push_back(std::move(record));
  }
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
  for (FileReport& record : records) {
    if (record.order != order) continue;
    record.result = FileResult::Failed;
    record.errors.push_back(error);
    break;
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
  // Workers finish in any order; the report lists the files as the run took them.
  std::stable_sort(records.begin(), records.end(),
                   [](const FileReport& a, const FileReport& b) { return a.order < b.order; });
  return std::move(records);
}
