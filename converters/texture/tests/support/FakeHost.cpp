#include "FakeHost.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string Lower(const char* text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

void FakeLog::LogV(int type, const char* format, va_list args) {
  char text[16384];
  std::vsnprintf(text, sizeof text, format, args);
  LogLine(type, text);
}

void FakeLog::LogLine(int type, const char* text) {
  std::lock_guard<std::mutex> lock(mutex);
  lines.push_back({type, text});
}

std::vector<LoggedLine> FakeLog::Lines() {
  std::lock_guard<std::mutex> lock(mutex);
  return lines;
}

std::vector<std::string> FakeLog::Errors() {
  std::vector<std::string> errors;
  for (const LoggedLine& line : Lines()) {
    if (line.type == eError) errors.push_back(line.text);
  }
  return errors;
}

void FakeConfig::SetConfigKey(int, const char* key, const char* value) {
  if (*key != '\0') values[Lower(key)] = value;
}

bool FakeConfig::HasKey(const char* key) { return values.count(Lower(key)) != 0; }

bool FakeConfig::GetKeyValue(const char* key, std::string& value, int) {
  auto found = values.find(Lower(key));
  if (found == values.end()) return false;
  value = found->second;
  return true;
}

bool FakeConfig::GetKeyValue(const char* key, bool& value, int priority) {
  std::string text;
  if (!GetKeyValue(key, text, priority)) return false;
  value = text != "0" && text != "false";
  return true;
}

bool FakeConfig::GetKeyValue(const char* key, int& value, int priority) {
  std::string text;
  if (!GetKeyValue(key, text, priority)) return false;
  value = std::atoi(text.c_str());
  return true;
}

bool FakeConfig::GetKeyValue(const char* key, float& value, int priority) {
  std::string text;
  if (!GetKeyValue(key, text, priority)) return false;
  value = static_cast<float>(std::atof(text.c_str()));
  return true;
}

FakeCfgFile::FakeCfgFile(const std::string& text) {
  sections.push_back({"", {}});
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    if (line.empty() || line[0] == ';') continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos && line.front() == '[' && line.back() == ']') {
      sections.push_back({line.substr(1, line.size() - 2), {}});
    } else if (equals != std::string::npos && equals > 0 && !Trim(line.substr(equals + 1)).empty()) {
      sections.back().lines.emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }
  }
}

bool FakeCfgFile::CopySectionKeysToConfig(int priority, const char* section, IConfigSink* sink) {
  for (const auto& [key, value] : sections[static_cast<size_t>(FindSection(section))].lines) {
    sink->SetConfigKey(priority, key.c_str(), value.c_str());
  }
  return true;
}

const char* FakeCfgFile::GetSectionName(unsigned index) {
  return index < sections.size() ? sections[index].name.c_str() : nullptr;
}

int FakeCfgFile::FindSection(const char* name) {
  for (size_t i = 0; i < sections.size(); ++i) {
    if (Lower(sections[i].name.c_str()) == Lower(name)) return static_cast<int>(i);
  }
  return 0;
}

FakeCompiler::~FakeCompiler() { UnregisterConvertors(); }

void FakeCompiler::AddDependency(const char* userFile, const char* usedFile) {
  std::lock_guard<std::mutex> lock(mutex);
  dependencies.emplace_back(userFile, usedFile);
}

void FakeCompiler::AddFileSizeStatistics(ConvertContext* context, const char* outputPath, uint32_t sourceBytes,
                                         uint32_t outputBytes, const char* preset, const char* info) {
  FileSizeRecord record;
  record.sourceKB = static_cast<uint32_t>((sourceBytes + 1023ull) / 1024);
  record.destinationKB = static_cast<uint32_t>((outputBytes + 1023ull) / 1024);
  record.info = info != nullptr ? info : "";
  record.destinationPath = outputPath;
  record.preset = preset != nullptr ? preset : "";
  context->fileSizeStatistics->push_back(record);
}

void FakeCompiler::UnregisterConvertors() {
  for (IConvertor* convertor : convertors) convertor->Release();
  convertors.clear();
}

void FakeCompiler::RegisterKey(const char* key, const char* helpText) {
  std::lock_guard<std::mutex> lock(mutex);
  keys[Lower(key)] = helpText;
}
