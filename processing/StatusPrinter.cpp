#include "processing/StatusPrinter.h"

#include <cstdio>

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

void StatusPrinter::Start(size_t files) {
  total = files;
  startTime = sys::TickCount();
}

void StatusPrinter::Began(const std::string& entry) {
  std::lock_guard<std::mutex> lock(mutex);
  currentEntry = entry;
}

bool StatusPrinter::Due(bool force) const {
  return force || !shownOnce.load(std::memory_order_relaxed) ||
         sys::TickCount() - lastShown.load(std::memory_order_relaxed) >= kRedrawMs;
}

void StatusPrinter::Show(size_t done, const ResultCounts& counts, bool force) {
  if (!Due(force)) return;
  const uint32_t now = sys::TickCount();
  std::lock_guard<std::mutex> lock(mutex);
  if (shownOnce && !force && now - lastShown < kRedrawMs) return;
  shownOnce = true;
  lastShown = now;
  if (title) log.SetTitle(FormatProgressTitle(done, total, currentEntry).c_str());
  if (!statusLine) return;
  const size_t columns = static_cast<size_t>(sys::TerminalColumns());
  // A line wider than the terminal wraps, and a wrapped line can no longer be rewritten.
  log.SetStatusLine(Line(done, total, counts, now - startTime, currentEntry,
                         columns > 1 ? columns - 1 : 0));
}

void StatusPrinter::End() {
  if (statusLine) log.SetStatusLine("");
  if (title) log.SetTitle("");
}

std::string StatusPrinter::Line(size_t done, size_t total, const ResultCounts& counts,
                                uint32_t elapsedMs, const std::string& entry, size_t width) {
  char text[512];
  std::snprintf(text, sizeof text, "[%zu/%zu] %zu converted, %zu up to date, %zu failed", done,
                total, counts[FileResult::Converted], counts[FileResult::UpToDate],
                counts[FileResult::Failed]);
  std::string line = text;
  // The rarer outcomes only when they happened, so the usual line stays short.
  for (FileResult rarer : {FileResult::FromCache, FileResult::Copied, FileResult::Ignored,
                           FileResult::PassedOver}) {
    if (counts[rarer] > 0) line += ", " + std::to_string(counts[rarer]) + " " + FileResultWords(rarer);
  }
  std::snprintf(text, sizeof text, ", %.1fs: ", elapsedMs / 1000.0);
  line += text;
  if (width == 0) {
    line += entry;
  } else if (line.size() < width) {
    line += CutInTheMiddle(entry, width - line.size());
  } else {
    line.resize(width);
  }
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}
