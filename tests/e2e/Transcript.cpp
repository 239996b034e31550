#include "Transcript.h"

#include <algorithm>
#include <cctype>

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string Msg(const std::string& text) { return "  " + text; }

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

std::vector<std::string> BannerLines() {
  return {Msg("ZurozidoVavidare Version 1.4.0"), Msg("================"), Msg("")};
}

std::vector<std::string> CommandLineLines(const std::vector<std::string>& args) {
  std::vector<std::string> lines = {Msg("CommandLine:")};
  for (const std::string& arg : args) lines.push_back(Msg("  '" + arg + "'"));
  lines.push_back(Msg(""));
  return lines;
}

std::vector<std::string> UsageLines(const std::vector<std::string>& furtherKeyLines) {
  std::vector<std::string> keys = {
      "/balance =1 to let worker threads take the next file from a shared queue",
      "/brief to show only warnings, errors and the summary on the console (all else: rc_log.log)",
      "/cache =<http://host:port/prefix> or =<folder> to share conversions through a cache",
      "/cacheauth =<file> of the cache's credentials: token=<t>, or user=<u> and password=<p>",
      "/cacheca =<file> of the certificate authorities an https cache is checked against",
      "/cachemax =<MB> or =<n>G: a folder cache's size, beyond which least recently used go",
      "/cachemode =read (never store) or =write (never fetch) the cache; =readwrite by default",
      "/clean to delete the recorded outputs whose sources are gone (with record=1)",
      "/events =<file> to append a JSON line for each file finished (a file or FIFO an engine "
      "can tail)",
      "/explain to log why each converted file is converted (with record=1)",
      "/logfiles =1 to generate log files: rc_log*.log",
      "/logfolder =<dir> to write the log and statistics files there instead of beside rc",
      "/n to list what would be converted, copied (and with /clean deleted) and do nothing",
      "/record =1 to convert by a build record of what each output was made from, not by "
      "timestamps",
      "/masterfolder to define the mastercd folder",
      "/p to specify platform (PC,XBOX,PS2,GC,X360,PS3)",
      "/presetcfg to define the path to the presets e.g. \"rc_presets_pc.ini\"",
      "/quiet to suppress all printouts",
      "/recursive traverse input directory with sub folders",
      "/refresh force recompilation of resources with up to date timestamp",
      "/shard =i/n to convert only shard i of n (0..n-1); =auto or =auto/n from Slurm or Kubernetes; hash:... splits by name",
      "/statistics log statistics to rc_stats_* files",
      "/summary =<file.json> to write a JSON report of the run (every file and its result)",
      "/targetroot to define the destination folder",
      "/threads =N to use N threads (only supported for TIFF compilation)",
      "/wait wait for key after running the application",
      "/watch to keep converting what changes after the run (=N: for N seconds); implies "
      "record=1",
      "/wx treat warning as errors",
  };
  Append(keys, furtherKeyLines);
  // Keys stand in byte order of the lower-case key: the text up to the first blank.
  std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find(' ')) < b.substr(0, b.find(' '));
  });
  std::vector<std::string> lines = {
      Msg(""), Msg("Usage: RC filespec /p=<Platform> [/Key1=Value1] [/Key2=Value2] etc..."),
      Msg("")};
  for (const std::string& key : keys) lines.push_back(Msg(key));
  return lines;
}

std::vector<std::string> WithoutKeyNotes(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.find("INFO: key '") == std::string::npos) kept.push_back(line);
  }
  return kept;
}

int CountLines(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

int CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(part) != std::string::npos;
  }));
}

int IndexOf(const std::vector<std::string>& lines, const std::string& line, int from) {
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size(); ++i) {
    if (lines[i] == line) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first) {
  const int index = IndexOf(lines, first);
  if (index < 0) return {};
  return std::vector<std::string>(lines.begin() + index, lines.end());
}

std::string KeyNote(const std::string& key) {
  return Msg("INFO: key '" + key + "' was not registered, call RegisterKey() before using the key");
}

namespace {

// Length of the time text " in <digits>.<digit> sec" at `at`, 0 when there is none.
size_t TimeTextLength(const std::string& line, size_t at) {
  const auto digit = [&line](size_t i) {
    return i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) != 0;
  };
  if (line.compare(at, 4, " in ") != 0) return 0;
  size_t i = at + 4;
  if (!digit(i)) return 0;
  while (digit(i)) ++i;
  if (i >= line.size() || line[i] != '.' || !digit(i + 1)) return 0;
  i += 2;
  if (line.compare(i, 4, " sec") != 0) return 0;
  return i + 4 - at;
}

}  // namespace

std::string WithoutTimeText(const std::string& line) {
  for (size_t at = line.find(" in "); at != std::string::npos; at = line.find(" in ", at + 1)) {
    const size_t length = TimeTextLength(line, at);
    if (length != 0) return line.substr(0, at) + line.substr(at + length);
  }
  return line;
}

std::vector<std::string> WithoutTimeText(std::vector<std::string> lines) {
  for (std::string& line : lines) line = WithoutTimeText(line);
  return lines;
}

bool HasTimeText(const std::string& line) { return WithoutTimeText(line) != line; }

int NumberBetween(const std::string& line, const std::string& head, const std::string& tail) {
  if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return -1;
  }
  const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
  if (number.size() > 6 || !std::all_of(number.begin(), number.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return -1;
  }
  return std::stoi(number);
}
