// The status line's text: the counts, the rarer outcomes only when they happened, and the file
// in hand cut in its middle so the line fits the terminal.
#include <gtest/gtest.h>

#include <string>

#include "processing/StatusPrinter.h"

namespace {

ResultCounts Counts(size_t converted, size_t upToDate, size_t failed, size_t fromCache = 0) {
  ResultCounts counts;
  counts.counts[static_cast<int>(FileResult::Converted)] = converted;
  counts.counts[static_cast<int>(FileResult::UpToDate)] = upToDate;
  counts.counts[static_cast<int>(FileResult::Failed)] = failed;
  counts.counts[static_cast<int>(FileResult::FromCache)] = fromCache;
  return counts;
}

TEST(StatusPrinterTest, TheLineTellsTheCountsAndFitsTheFileInTheWidthByItsMiddle) {
  const std::string path = "art/characters/heroes/knight/armour/plate_diffuse.png";
  const std::string head = "[3/9] 1 converted, 1 up to date, 1 failed, 2.5s: ";
  EXPECT_EQ(head + path, StatusPrinter::Line(3, 9, Counts(1, 1, 1), 2500, path, 0));
  EXPECT_EQ(head + path, StatusPrinter::Line(3, 9, Counts(1, 1, 1), 2500, path, 200));
  const std::string cut = StatusPrinter::Line(3, 9, Counts(1, 1, 1), 2500, path, head.size() + 21);
  EXPECT_EQ(head + "art/chara...ffuse.png", cut);
  EXPECT_EQ(head.size() + 21, cut.size());
  // A terminal narrower than the counts keeps what fits.
  EXPECT_EQ(head.substr(0, 10), StatusPrinter::Line(3, 9, Counts(1, 1, 1), 2500, path, 10));
  // Cache hits show once there are any; control bytes of a name never reach the terminal.
  EXPECT_EQ("[4/4] 0 converted, 0 up to date, 0 failed, 4 from cache, 0.0s: a b",
            StatusPrinter::Line(4, 4, Counts(0, 0, 0, 4), 0, "a\x1b" "b", 0));
}

}  // namespace
