#include "config/CfgFile.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/AsciiCase.h"
#include "base/BadCallReport.h"
#include "base/TextTrim.h"

namespace {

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

CfgFile::CfgFile(Disk& disk) : disk(&disk), sections(1) {}

void CfgFile::Release() { delete this; }

bool CfgFile::IsCommentLine(const CfgLine& line) { return IsCommentText(line.value); }

bool CfgFile::Load(const char* fileName) {
  if (fileName == nullptr) {
    ReportBadCall("ICfgFile::Load was given a null file name; nothing is loaded");
    return false;
  }
  this->fileName = fileName;
  std::string data;
  if (!disk->ReadFile(this->fileName, data)) return false;
  Parse(data.data(), data.size());
  return true;
}

void CfgFile::Parse(const char* data, size_t length) {
  size_t current = 0;
  size_t position = 0;
  size_t number = 0;
  while (position < length) {
    ++number;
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
    ParseLine(std::string_view(lineStart, lineLength), current, number);
  }
}

std::vector<CfgFile::KeyLine> CfgFile::KeyLinesOf(const char* section) const {
  std::vector<KeyLine> found;
  for (const CfgSection& held : sections) {
    if (!EqualNoCase(held.name, section)) continue;
    for (const CfgLine& line : held.lines) {
      if (!line.key.empty() && !IsCommentLine(line)) found.push_back({line.key, line.value, line.number});
    }
    break;
  }
  return found;
}

void CfgFile::ParseLine(std::string_view line, size_t& current, size_t number) {
  std::vector<CfgLine>& lines = sections[current].lines;
  std::string_view trimmed = TrimBlanks(line);
  if (IsCommentText(line) || trimmed.empty()) {
    lines.push_back(CfgLine{{}, std::string(WithoutFinalCarriageReturn(line)), number});
    return;
  }
  size_t equals = trimmed.find('=');
  if (equals != std::string_view::npos && equals > 0) {
    lines.push_back(CfgLine{std::string(TrimBlanks(trimmed.substr(0, equals))),
                            std::string(TrimBlanks(trimmed.substr(equals + 1))), number});
    return;
  }
  if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
    sections.push_back(CfgSection{std::string(trimmed.substr(1, trimmed.size() - 2)), {}});
    current = sections.size() - 1;
    return;
  }
  lines.push_back(CfgLine{{}, std::string(trimmed), number});
}

bool CfgFile::Save() {
  std::string text;
  for (const CfgSection& section : sections) {
    if (!section.name.empty()) text += "[" + section.name + "]\r\n";
    for (const CfgLine& line : section.lines) {
      if (!line.key.empty()) text += line.key + "=";
      text += line.value;
      text += "\r\n";
    }
  }
  // A full disk shows only here; a file cut short must not be reported as saved.
  return disk->WriteFile(fileName, text);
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
  if (section == nullptr || key == nullptr || value == nullptr) {
    ReportBadCall("ICfgFile::SetKeyValue was given a null text; the call is ignored");
    return;
  }
  std::vector<CfgLine>& lines = SectionLines(section);
  auto line = FindKeyLine(lines, key);
  if (line == lines.end()) {
    lines.push_back(CfgLine{key, value});
  } else if (line->value != value) {
    line->value = value;
  }
}

void CfgFile::RemoveKey(const char* section, const char* key) {
  if (section == nullptr || key == nullptr) {
    ReportBadCall("ICfgFile::RemoveKey was given a null text; the call is ignored");
    return;
  }
  std::vector<CfgLine>& lines = SectionLines(section);
  auto line = FindKeyLine(lines, key);
  if (line != lines.end()) lines.erase(line);
}

bool CfgFile::CopySectionKeysToConfig(int priority, const char* section, IConfigSink* sink) {
  if (section == nullptr || sink == nullptr) {
    ReportBadCall(section == nullptr
                      ? "ICfgFile::CopySectionKeysToConfig was given a null section name; "
                        "nothing is copied"
                      : "ICfgFile::CopySectionKeysToConfig was given no sink; nothing is copied");
    return false;
  }
  for (const CfgLine& line : SectionLines(section)) {
    if (!IsCommentLine(line)) sink->SetConfigKey(priority, line.key.c_str(), line.value.c_str());
  }
  return true;
}

const char* CfgFile::GetSectionName(unsigned index) {
  return index < sections.size() ? sections[index].name.c_str() : nullptr;
}

int CfgFile::FindSection(const char* name) {
  if (name == nullptr) {
    ReportBadCall("ICfgFile::FindSection was given a null section name; the unnamed section is "
                  "given");
    return 0;
  }
  for (size_t i = 0; i < sections.size(); ++i) {
    if (EqualNoCase(sections[i].name, name)) return static_cast<int>(i);
  }
  return 0;
}
