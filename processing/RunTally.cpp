#include "processing/RunTally.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "processing/ProgressTitle.h"
#include "system/Clock.h"
#include "system/Console.h"

namespace {

// A terminal redrawn more often than this only flickers; the last state is always drawn.
constexpr uint32_t kRedrawMs = 50;

}  // namespace

RunTally::RunTally(RcLog& log, bool statusLine, bool title, bool keepRecords)
    : log(log), statusLine(statusLine), title(title), keepRecords(keepRecords) {}

void RunTally::Start(size_t totalFiles) {
  total = totalFiles;
  startTime = sys::TickCount();
}

void RunTally::Begin(const std::string& entry) {
  if (!statusLine && !title) return;
  Show(entry, false);
}

void RunTally::Finish(FileReport&& record) {
  ++counts[static_cast<int>(record.result)];
  ++done;
  if (keepRecords) {
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back(std::move(record));
  }
  if (statusLine || title) Show(std::string(), done.load() == total);
}

void RunTally::Finish(const std::string& source, FileReport&& record, uint32_t startTime,
                      const std::vector<RcLog::CapturedLine>& lines, Disk& disk) {
  if (keepRecords) {
    record.source = source;  // only a kept record is told apart by its source
    if (record.result == FileResult::Converted || record.result == FileResult::Failed) {
      record.converter = converter;
    }
    record.milliseconds = sys::TickCount() - startTime;
    if (record.result != FileResult::Failed && record.result != FileResult::Ignored &&
        !record.output.empty()) {
      disk.FileSize(record.output, record.outputBytes);
    }
    for (const RcLog::CapturedLine& line : lines) {
      (line.type == eWarning ? record.warnings : record.errors).push_back(line.text);
    }
  }
  Finish(std::move(record));
}

void RunTally::End() {
  if (statusLine) log.SetStatusLine("");
  if (title) log.SetTitle("");
}

std::vector<FileReport> RunTally::TakeRecords(const std::string& sourceFolder,
                                              const std::vector<std::string>& files) {
  std::lock_guard<std::mutex> lock(mutex);
  // Without records (no report asked for) the map of every file's place would only cost memory:
  // about 100 bytes per file of a no-op pass.
  if (records.empty()) return {};
  // Workers finish in any order; the report lists the files as the run took them.
  std::unordered_map<std::string, size_t> position;
  position.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) position.emplace(sourceFolder + files[i], i);
  const auto rank = [&position](const FileReport& record) {
    auto found = position.find(record.source);
    return found == position.end() ? position.size() : found->second;
  };
  std::stable_sort(records.begin(), records.end(),
                   [&rank](const FileReport& a, const FileReport& b) { return rank(a) < rank(b); });
  return std::move(records);
}

// `entry` empty: the file shown stays the one that began last.
void RunTally::Show(const std::string& entry, bool force) {
  const uint32_t now = sys::TickCount();
  // Every worker passes here twice per file: between redraws it leaves without the lock.
  if (!force && shownOnce.load(std::memory_order_relaxed) &&
      now - lastShown.load(std::memory_order_relaxed) < kRedrawMs) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (!entry.empty()) currentEntry = entry;
  if (shownOnce && !force && now - lastShown < kRedrawMs) return;
  shownOnce = true;
  lastShown = now;
  const size_t finished = done.load();
  if (title) log.SetTitle(FormatProgressTitle(finished, total, currentEntry).c_str());
  if (!statusLine) return;
  char text[512];
  std::snprintf(text, sizeof text, "[%zu/%zu] %zu converted, %zu up to date, %zu failed", finished,
                total, Count(FileResult::Converted), Count(FileResult::UpToDate),
                Count(FileResult::Failed));
  std::string line = text;
  // The rarer outcomes only when they happened, so the usual line stays short.
  const struct {
    FileResult result;
    const char* name;
  } rarer[] = {{FileResult::Copied, "copied"},
               {FileResult::Ignored, "ignored"},
               {FileResult::PassedOver, "passed over"}};
  for (const auto& outcome : rarer) {
    if (Count(outcome.result) > 0) line += ", " + std::to_string(Count(outcome.result)) + " " + outcome.name;
  }
  std::snprintf(text, sizeof text, ", %.1fs: ", (now - startTime) / 1000.0);
  line += text + currentEntry;
  // A line wider than the terminal wraps, and a wrapped line can no longer be rewritten.
  const size_t columns = static_cast<size_t>(sys::TerminalColumns());
  if (columns > 1 && line.size() >= columns) line.resize(columns - 1);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  log.SetStatusLine(line);
}
