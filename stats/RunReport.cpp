#include "stats/RunReport.h"

#include <charconv>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

const char* FileResultTotalName(FileResult result) {
  switch (result) {
    case FileResult::Converted: return "converted";
    case FileResult::FromCache: return "fromCache";
    case FileResult::UpToDate: return "upToDate";
    case FileResult::Copied: return "copied";
    case FileResult::Ignored: return "ignored";
    case FileResult::PassedOver: return "passedOver";
    case FileResult::Failed: break;
  }
  return "failed";
}

const char* FileResultWords(FileResult result) {
  switch (result) {
    case FileResult::Converted: return "converted";
    case FileResult::FromCache: return "from cache";
    case FileResult::UpToDate: return "up to date";
    case FileResult::Copied: return "copied";
    case FileResult::Ignored: return "ignored";
    case FileResult::PassedOver: return "passed over";
    case FileResult::Failed: break;
  }
  return "failed";
}

size_t ResultCounts::Total() const {
  size_t total = 0;
  for (size_t count : counts) total += count;
  return total;
}

std::string SplitLine(const ResultCounts& counts) {
  std::string line;
  for (int i = 0; i < kFileResultCount; ++i) {
    const FileResult result = static_cast<FileResult>(i);
    const size_t count = counts[result];
    if (count == 0 && result != FileResult::Converted && result != FileResult::Failed) continue;
    if (!line.empty()) line += ", ";
    line += std::to_string(count);
    line += ' ';
    line += FileResultWords(result);
  }
  return line;
}

const char* FileResultName(FileResult result) {
  switch (result) {
    case FileResult::Converted: return "converted";
    case FileResult::FromCache: return "from-cache";
    case FileResult::UpToDate: return "up-to-date";
    case FileResult::Copied: return "copied";
    case FileResult::Ignored: return "ignored";
    case FileResult::PassedOver: return "passed-over";
    case FileResult::Failed: break;
  }
  return "failed";
}

namespace {

// The report's text, written as it is composed: a run of a million files never holds its
// records twice. The layout is the one a JSON library prints with an indent of two.
class ReportWriter {
 public:
  // `sink` takes each piece of text in turn; false stops the writing.
  explicit ReportWriter(const std::function<bool(const std::string&)>& sink) : sink(sink) {}

  void Raw(std::string_view text) {
    if (!ok) return;
    buffer.append(text);
    if (buffer.size() >= kPieceBytes) Send();
  }
  void Indent(int depth) { Raw(std::string_view(kSpaces, static_cast<size_t>(depth) * 2)); }
  void Number(uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Raw(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  void String(const std::string& text) {
    if (PlainText(text)) {
      Raw("\"");
      Raw(text);
      Raw("\"");
      return;
    }
    // Escapes and bytes that are not UTF-8 (replaced, not a failure) as the library writes them.
    Raw(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // `"key": ` at `depth`, after a comma when it is not the first.
  void Key(int depth, const char* key, bool first) {
    Raw(first ? "\n" : ",\n");
    Indent(depth);
    Raw("\"");
    Raw(key);
    Raw("\": ");
  }
  // An object of the figures: a value that is a plain decimal number is written as a number,
  // any other as a string.
  void Figures(int depth, const std::vector<std::pair<std::string, std::string>>& figures) {
    Raw("{");
    for (size_t i = 0; i < figures.size(); ++i) {
      Raw(i == 0 ? "\n" : ",\n");
      Indent(depth + 1);
      String(figures[i].first);
      Raw(": ");
      if (PlainNumber(figures[i].second)) Raw(figures[i].second);
      else String(figures[i].second);
    }
    Raw("\n");
    Indent(depth);
    Raw("}");
  }
  void Strings(int depth, const std::vector<std::string>& texts) {
    if (texts.empty()) {
      Raw("[]");
      return;
    }
    Raw("[");
    for (size_t i = 0; i < texts.size(); ++i) {
      Raw(i == 0 ? "\n" : ",\n");
      Indent(depth + 1);
      String(texts[i]);
    }
    Raw("\n");
    Indent(depth);
    Raw("]");
  }
  bool Close() {
    if (ok && !buffer.empty()) Send();
    return ok;
  }

 private:
  static constexpr size_t kPieceBytes = size_t{1} << 20;
  static constexpr char kSpaces[] = "        ";  // the deepest level is four

  // A JSON number without exponent: an optional minus, digits without a leading zero, an
  // optional fraction.
  static bool PlainNumber(const std::string& text) {
    size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits || (text[digits] == '0' && at - digits > 1)) return false;
    if (at == text.size()) return true;
    if (text[at] != '.' || ++at == text.size()) return false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at == text.size();
  }
  // Printable ASCII with nothing to escape: nearly every path, written as it is.
  static bool PlainText(const std::string& text) {
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte > 0x7e || byte == '"' || byte == '\\') return false;
    }
    return true;
  }
  void Send() {
    ok = sink(buffer);
    buffer.clear();
  }

  const std::function<bool(const std::string&)>& sink;
  std::string buffer;
  bool ok = true;
};

void WriteFileRecord(ReportWriter& out, const FileReport& file) {
  out.Raw("{");
  out.Key(3, "source", true);
  out.String(file.source);
  out.Key(3, "output", false);
  out.String(file.output);
  out.Key(3, "converter", false);
  out.String(file.converter);
  out.Key(3, "result", false);
  out.String(FileResultName(file.result));
  out.Key(3, "timeMs", false);
  out.Number(file.milliseconds);
  out.Key(3, "outputBytes", false);
  out.Number(file.outputBytes);
  out.Key(3, "warnings", false);
  out.Strings(3, file.warnings);
  out.Key(3, "errors", false);
  out.Strings(3, file.errors);
  if (!file.figures.empty()) {
    out.Key(3, "figures", false);
    out.Figures(3, file.figures);
  }
  out.Raw("\n");
  out.Indent(2);
  out.Raw("}");
}

bool WriteReport(const RunReport& report, const std::function<bool(const std::string&)>& sink) {
  ReportWriter out(sink);
  out.Raw("{");
  out.Key(1, "version", true);
  out.Number(kRunReportVersion);
  out.Key(1, "commandLine", false);
  out.Strings(1, report.commandLine);
  out.Key(1, "platform", false);
  out.String(report.platform);
  out.Key(1, "settingsFiles", false);
  out.Strings(1, report.settingsFiles);
  out.Key(1, "totals", false);
  out.Raw("{");
  out.Key(2, "files", true);
  out.Number(report.counts.Total());
  for (int i = 0; i < kFileResultCount; ++i) {
    const FileResult result = static_cast<FileResult>(i);
    out.Key(2, FileResultTotalName(result), false);
    out.Number(report.counts[result]);
  }
  out.Raw("\n");
  out.Indent(1);
  out.Raw("}");
  out.Key(1, "files", false);
  if (report.files.empty()) {
    out.Raw("[]");
  } else {
    out.Raw("[");
    for (size_t i = 0; i < report.files.size(); ++i) {
      out.Raw(i == 0 ? "\n" : ",\n");
      out.Indent(2);
      WriteFileRecord(out, report.files[i]);
    }
    out.Raw("\n");
    out.Indent(1);
    out.Raw("]");
  }
  // Only when there is one, so a report of a readable tree stays as it was.
  if (!report.unreadableFolders.empty()) {
    out.Key(1, "unreadableFolders", false);
    out.Raw("[");
    for (size_t i = 0; i < report.unreadableFolders.size(); ++i) {
      const FolderReport& folder = report.unreadableFolders[i];
      out.Raw(i == 0 ? "\n" : ",\n");
      out.Indent(2);
      out.Raw("{");
      out.Key(3, "path", true);
      out.String(folder.path);
      out.Key(3, "reason", false);
      out.String(folder.reason);
      out.Raw("\n");
      out.Indent(2);
      out.Raw("}");
    }
    out.Raw("\n");
    out.Indent(1);
    out.Raw("]");
  }
  out.Raw("\n}\n");
  return out.Close();
}

}  // namespace

std::string RunReportJson(const RunReport& report) {
  std::string text;
  WriteReport(report, [&text](const std::string& piece) {
    text += piece;
    return true;
  });
  return text;
}

bool WriteRunReport(Disk& disk, const std::string& path, const RunReport& report) {
  // In pieces: the first replaces what stood there, the rest are appended.
  bool first = true;
  return WriteReport(report, [&](const std::string& piece) {
    const bool written = first ? disk.WriteFile(path, piece) : disk.AppendFile(path, piece);
    first = false;
    return written;
  });
}
