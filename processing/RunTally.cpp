#include "processing/RunTally.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "processing/ProgressTitle.h"
#include "system/Clock.h"
#include "system/Console.h"

namespace {

// A terminal redrawn more often than this only flickers; the last state is always drawn.
constexpr uint32_t kRedrawMs = 100;

// `text` in at most `width` bytes: a long path loses its middle, where its folders repeat what
// the lines above said, and keeps its start and its file name.
std::string CutInTheMiddle(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  static const char kCut[] = "...";
  const size_t cutLength = sizeof kCut - 1;
  if (width <= cutLength) return text.substr(text.size() - width);
  const size_t kept = width - cutLength;
  const size_t head = kept / 2;
  const size_t tail = kept - head;
  return text.substr(0, head) + kCut + text.substr(text.size() - tail);
}

}  // namespace

RunTally::RunTally(RcLog& log, bool statusLine, bool title, bool keepRecords)
    : log(log), statusLine(statusLine), title(title), keepRecords(keepRecords) {}

void RunTally::Start(size_t totalFiles) {
  total = totalFiles;
  results.assign(totalFiles, 0);
  startTime = sys::TickCount();
}

void RunTally::SetConverter(const std::string& name) {
  converter = name;
  ++group;
}

void RunTally::Begin(const std::string& entry) {
  if (!statusLine && !title) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    currentEntry = entry;
  }
  Show(false);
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
  if (statusLine || title) Show(finished == total);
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

void RunTally::End() {
  if (statusLine) log.SetStatusLine("");
  if (title) log.SetTitle("");
}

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

void RunTally::Show(bool force) {
  const uint32_t now = sys::TickCount();
  // Every worker passes here twice per file: between redraws it leaves without the lock.
  if (!force && shownOnce.load(std::memory_order_relaxed) &&
      now - lastShown.load(std::memory_order_relaxed) < kRedrawMs) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (shownOnce && !force && now - lastShown < kRedrawMs) return;
  shownOnce = true;
  lastShown = now;
  if (title) log.SetTitle(FormatProgressTitle(done.load(), total, currentEntry).c_str());
  if (statusLine) log.SetStatusLine(StatusText(now));
}

// Called under the mutex.
std::string RunTally::StatusText(uint32_t now) {
  char text[512];
  std::snprintf(text, sizeof text, "[%zu/%zu] %zu converted, %zu up to date, %zu failed",
                done.load(), total, Count(FileResult::Converted), Count(FileResult::UpToDate),
                Count(FileResult::Failed));
  std::string line = text;
  // The rarer outcomes only when they happened, so the usual line stays short.
  for (FileResult rarer : {FileResult::FromCache, FileResult::Copied, FileResult::Ignored,
                           FileResult::PassedOver}) {
    if (Count(rarer) > 0) {
      line += ", " + std::to_string(Count(rarer)) + " " + FileResultWords(rarer);
    }
  }
  std::snprintf(text, sizeof text, ", %.1fs: ", (now - startTime) / 1000.0);
  line += text;
  // A line wider than the terminal wraps, and a wrapped line can no longer be rewritten.
  const size_t columns = static_cast<size_t>(sys::TerminalColumns());
  const size_t width = columns > 1 ? columns - 1 : 0;
  if (width == 0) {
    line += currentEntry;
  } else if (line.size() < width) {
    line += CutInTheMiddle(currentEntry, width - line.size());
  } else {
    line.resize(width);
  }
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}
