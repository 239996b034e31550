#include "processing/ShardCosts.h"



namespace {

constexpr const char kHeader[] = "rc shard costs 1\n";

bool ParseNumber(const char*& at, const char* end, uint64_t& number) {
  if (at == end || *at < '0' || *at > '9') return false;
  number = 0;
  while (at != end && *at >= '0' && *at <= '9') {
    const uint64_t digit = static_cast<uint64_t>(*at - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
    ++at;
  }
  return at != end && *at++ == ' ';
}

bool ParseOptional(const char*& at, const char* end, std::optional<uint64_t>& number) {
  if (at != end && *at == '-') {
    ++at;
    number.reset();
    return at != end && *at++ == ' ';
  }
  uint64_t value = 0;
  if (!ParseNumber(at, end, value)) return false;
  number = value;
  return true;
}

void AppendOptional(std::string& text, const std::optional<uint64_t>& number) {
  text += number ? std::to_string(*number) : std::string("-");
  text += ' ';
}

}  // namespace

std::string CostKey(const std::string& path) {
  std::string key = path;
  for (char& c : key) c = c == '\\' ? '/' : c;
  return key;
}

void ShardCosts::Read(Disk& disk, const std::string& targetRoot) {
  std::vector<DirectoryEntry> found =
      disk.Find(targetRoot, std::string(kShardCostsBase) + ".shard*of*.txt");
  for (const DirectoryEntry& entry : found) {
    std::string text;
    if (entry.kind == FileKind::File && disk.ReadFile(targetRoot + entry.name, text)) Add(text);
  }
}

void ShardCosts::Add(const std::string& text) {
  if (text.compare(0, sizeof kHeader - 1, kHeader) != 0) return;
  size_t at = sizeof kHeader - 1;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a torn last line
    const char* p = text.data() + at;
    const char* lineEnd = text.data() + end;
    at = end + 1;
    CostLine line;
    uint64_t stamp = 0;
    uint64_t modified = 0;
    if (!ParseNumber(p, lineEnd, stamp) || !ParseOptional(p, lineEnd, line.basis) ||
        !ParseOptional(p, lineEnd, line.measured) || !ParseNumber(p, lineEnd, line.size) ||
        !ParseNumber(p, lineEnd, modified) || p == lineEnd) {
      continue;
    }
    line.stamp = static_cast<int64_t>(stamp);
    line.modified = static_cast<int64_t>(modified);
    auto [known, added] = lines.try_emplace(std::string(p, lineEnd), line);
    if (!added && known->second.stamp < line.stamp) known->second = line;
  }
}

const CostLine* ShardCosts::Find(const std::string& path) const {
  auto found = lines.find(path);
  return found == lines.end() ? nullptr : &found->second;
}

std::vector<FileCost> ShardCosts::Costs(const std::vector<std::string>& files,
                                        const std::vector<FileFacts>& facts) const {
  std::vector<FileCost> costs(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    costs[i].bytes = facts[i].size;
    const CostLine* line = Find(CostKey(files[i]));
    if (line == nullptr) continue;
    const bool unchanged = line->size == facts[i].size && line->modified == facts[i].modified;
    costs[i].micros = unchanged ? line->basis : line->measured;
  }
  return costs;
}

std::string ShardCosts::Text(const std::vector<std::pair<std::string, CostLine>>& lines) {
  std::string text(kHeader);
  text.reserve(lines.size() * 64);
  for (const auto& [path, line] : lines) {
    text += std::to_string(line.stamp);
    text += ' ';
    AppendOptional(text, line.basis);
    AppendOptional(text, line.measured);
    text += std::to_string(line.size);
    text += ' ';
    text += std::to_string(line.modified);
    text += ' ';
    text += path;
    text += '\n';
  }
  return text;
}
