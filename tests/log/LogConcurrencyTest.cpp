// Many threads logging at once: every line arrives whole, once, and in its thread's order.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "LogTestRig.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 1500;

std::vector<std::string> SplitLines(const std::string& text, const std::string& separator) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos;
       start = end + separator.size()) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line break";
  return lines;
}

std::string Payload(int thread) { return std::string(64 + thread * 13, static_cast<char>('a' + thread)); }

std::string LineText(int thread, int line) {
  return "t" + std::to_string(thread) + " l" + std::to_string(line) + " " + Payload(thread);
}

bool IsWarningLine(int line) { return line % 3 == 1; }

// Checks that `lines` hold, per thread, exactly `expected[thread]` in order, with lines
// `ignored` by the predicate skipped (header lines).
void ExpectWholeOrderedLines(const std::vector<std::string>& lines,
                             const std::map<std::string, std::vector<std::string>>& expected,
                             const std::function<bool(const std::string&)>& ignored) {
  std::map<std::string, size_t> next;
  for (const std::string& line : lines) {
    if (ignored(line)) {
      continue;
    }
    const size_t mark = line.find("> ");
    ASSERT_NE(mark, std::string::npos) << line;
    const std::string prefix = line.substr(0, mark + 2);
    const auto found = expected.find(prefix);
    ASSERT_NE(found, expected.end()) << line;
    size_t& index = next[prefix];
    ASSERT_LT(index, found->second.size()) << line;
    ASSERT_EQ(line, found->second[index]);
    ++index;
  }
  for (const auto& [prefix, wanted] : expected) {
    EXPECT_EQ(next[prefix], wanted.size()) << prefix;
  }
}

TEST(LogConcurrencyTest, LinesOfManyThreadsNeverMix) {
  LogTestRig rig;
  rig.OpenFiles();
  int numbers[kThreads];
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    numbers[t] = t + 1;
    workers.emplace_back([&, t] {
      RcLog::SetThreadNumber(&numbers[t]);
      const sys::WorkScope work;  // where the log keeps the file the thread names
      for (int i = 0; i < kLinesPerThread; ++i) {
        if (i % 100 == 0) {
          rig.log.SetCurrentFile("file_" + std::to_string(t) + "_" + std::to_string(i));
        }
        const std::string text = LineText(t, i);
        if (IsWarningLine(i)) {
          rig.log.LogWarning("%s", text.c_str());
        } else {
          rig.log.Log("%s", text.c_str());
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  const LogTranscript got = rig.Finish();

  std::map<std::string, std::vector<std::string>> console, main, warnings;
  for (int t = 0; t < kThreads; ++t) {
    const std::string prefix = std::to_string(t + 1) + "> ";
    for (int i = 0; i < kLinesPerThread; ++i) {
      const std::string text = LineText(t, i);
      console[prefix].push_back(prefix + (IsWarningLine(i) ? "W: " : "  ") + text);
      main[prefix].push_back(prefix + text);
      if (IsWarningLine(i)) {
        warnings[prefix].push_back(prefix + "  " + text);
      }
    }
  }
  const auto none = [](const std::string&) { return false; };
  {
    SCOPED_TRACE("console");
    ExpectWholeOrderedLines(SplitLines(got.console, "\n"), console, none);
  }
  {
    SCOPED_TRACE("main file");
    ExpectWholeOrderedLines(SplitLines(got.main, "\r\n"), main, none);
  }
  {
    SCOPED_TRACE("warnings file");
    const auto headerLine = [](const std::string& line) {
      return line.empty() || line == std::string(65, '-') ||
             (line.find("> ") != std::string::npos && line.back() == ' ' &&
              line.find("> ") + 2 == line.size()) ||
             line.find("> file_") != std::string::npos;
    };
    ExpectWholeOrderedLines(SplitLines(got.warnings, "\r\n"), warnings, headerLine);
  }
  EXPECT_EQ(got.errors, "");
}

}  // namespace
