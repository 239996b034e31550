#include "CfgFile.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "CaseInsensitive.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool IsCommentText(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return true;
  text.remove_prefix(start);
  return text[0] == ';' || text.substr(0, 2) == "//";
}

// A line kept as read would carry the CR of a CR LF file; Save adds its own CR LF, so keeping
// it would make the file grow on every round.
std::string_view WithoutFinalCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

CfgFile::CfgFile() : sections(1) {}

void CfgFile::Release() { delete this; }

bool CfgFile::IsCommentLine(const CfgLine& line) { return IsCommentText(line.value); }

bool CfgFile::Load(const char* fileName) {
  this->fileName = fileName;
  FILE* file = std::fopen(fileName, "rb");
  if (file == nullptr) return false;
  std::string data;
  bool readable = ReadWhole(file, data);
  std::fclose(file);
  if (!readable) return false;
  Parse(data.data(), data.size());
  return true;
}

bool CfgFile::ReadWhole(FILE* file, std::string& data) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  long size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
  // Read in pieces up to the size found: a folder reports a size that is no byte count and
  // fails on the first read, before any memory was taken for it.
  char chunk[65536];
  size_t remaining = static_cast<size_t>(size);
  while (remaining > 0) {
    size_t count = std::fread(chunk, 1, remaining < sizeof chunk ? remaining : sizeof chunk, file);
    if (count == 0) break;
    data.append(chunk, count);
    remaining -= count;
  }
  return std::ferror(file) == 0;
}

void CfgFile::Parse(const char* data, size_t length) {
  size_t current = 0;
  size_t position = 0;
  while (position < length) {
    const char* lineStart = data + position;
    size_t rest = length - position;
    const void* lineFeed = std::memchr(lineStart, '\n', rest);
    size_t lineLength =
        lineFeed != nullptr ? static_cast<size_t>(static_cast<const char*>(lineFeed) - lineStart)
                            : rest;
    position += lineLength + (lineFeed != nullptr ? 1 : 0);
    // A zero byte ends the text of its line; what follows it up to the line feed is dropped.
    const void* zero = std::memchr(lineStart, '\0', lineLength);
    if (zero != nullptr) lineLength = static_cast<const char*>(zero) - lineStart;
    ParseLine(std::string_view(lineStart, lineLength), current);
  }
}

void CfgFile::ParseLine(std::string_view line, size_t& current) {
  std::vector<CfgLine>& lines = sections[current].lines;
  std::string_view trimmed = Trim(line);
  if (IsCommentText(line) || trimmed.empty()) {
    lines.push_back(CfgLine{{}, std::string(WithoutFinalCarriageReturn(line))});
    return;
  }
  size_t equals = trimmed.find('=');
  if (equals != std::string_view::npos && equals > 0) {
    lines.push_back(CfgLine{std::string(Trim(trimmed.substr(0, equals))),
                            std::string(Trim(trimmed.substr(equals + 1)))});
    return;
  }
  if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
    sections.push_back(CfgSection{std::string(trimmed.substr(1, trimmed.size() - 2)), {}});
    current = sections.size() - 1;
    return;
  }
  lines.push_back(CfgLine{{}, std::string(trimmed)});
}

bool CfgFile::Save() {
  FILE* file = std::fopen(fileName.c_str(), "wb");
  if (file == nullptr) return false;
  for (const CfgSection& section : sections) {
    if (!section.name.empty()) std::fprintf(file, "[%s]\r\n", section.name.c_str());
    for (const CfgLine& line : section.lines) {
      if (!line.key.empty()) {
        std::fprintf(file, "%s=%s\r\n", line.key.c_str(), line.value.c_str());
      } else {
        std::fprintf(file, "%s\r\n", line.value.c_str());
      }
    }
  }
  // A full disk shows only here; a file cut short must not be reported as saved.
  bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}

std::vector<CfgFile::CfgLine>& CfgFile::SectionLines(const char* section) {
  return sections[FindSection(section)].lines;
}

std::vector<CfgFile::CfgLine>::iterator CfgFile::FindKeyLine(std::vector<CfgLine>& lines,
                                                              const char* key) {
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (EqualNoCase(it->key, key) && !IsCommentLine(*it)) return it;
  }
  return lines.end();
}

void CfgFile::SetKeyValue(const char* section, const char* key, const char* value) {
  std::vector<CfgLine>& lines = SectionLines(section);
  auto line = FindKeyLine(lines, key);
  if (line == lines.end()) {
    lines.push_back(CfgLine{key, value});
  } else if (line->value != value) {
    line->value = value;
  }
}

void CfgFile::RemoveKey(const char* section, const char* key) {
  std::vector<CfgLine>& lines = SectionLines(section);
  auto line = FindKeyLine(lines, key);
  if (line != lines.end()) lines.erase(line);
}

bool CfgFile::CopySectionKeysToConfig(int priority, const char* section, IConfigSink* sink) {
  for (const CfgLine& line : SectionLines(section)) {
    if (!IsCommentLine(line)) sink->SetConfigKey(priority, line.key.c_str(), line.value.c_str());
  }
  return true;
}

const char* CfgFile::GetSectionName(unsigned index) {
  return index < sections.size() ? sections[index].name.c_str() : nullptr;
}

int CfgFile::FindSection(const char* name) {
  for (size_t i = 0; i < sections.size(); ++i) {
    if (EqualNoCase(sections[i].name, name)) return static_cast<int>(i);
  }
  return 0;
}
