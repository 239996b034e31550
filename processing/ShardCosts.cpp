#include "processing/ShardCosts.h"

#include <cstring>



namespace {

constexpr const char kHeader[] = "rc shard costs 2\n";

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

bool ParseShard(const char*& at, const char* end, uint32_t& shard, uint32_t& count) {
  uint64_t index = 0;
  uint64_t total = 0;
  const char* slash = static_cast<const char*>(std::memchr(at, '/', static_cast<size_t>(end - at)));
  if (slash == nullptr) return false;
  const char* afterIndex = at;
  while (afterIndex != slash && *afterIndex >= '0' && *afterIndex <= '9') ++afterIndex;
  if (afterIndex != slash || slash == at || slash - at > 10) return false;
  for (const char* p = at; p != slash; ++p) index = index * 10 + static_cast<uint64_t>(*p - '0');
  at = slash + 1;
  if (!ParseNumber(at, end, total) || total == 0 || total > UINT32_MAX || index >= total) return false;
  shard = static_cast<uint32_t>(index);
  count = static_cast<uint32_t>(total);
  return true;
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
    if (!ParseNumber(p, lineEnd, stamp) || !ParseShard(p, lineEnd, line.shard, line.count) ||
        !ParseOptional(p, lineEnd, line.basis) ||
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
                                        const std::vector<FileFacts>& facts, uint32_t count) const {
  std::vector<FileCost> costs(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    costs[i].bytes = facts[i].size;
    const CostLine* line = Find(CostKey(files[i]));
    if (line == nullptr) continue;
    const bool unchanged = line->size == facts[i].size && line->modified == facts[i].modified;
    costs[i].micros = unchanged ? line->basis : line->measured;
    if (unchanged && line->count == count) costs[i].shard = line->shard;
  }
  return costs;
}

std::string ShardCosts::Text(const std::vector<std::pair<std::string, CostLine>>& lines) {
  std::string text(kHeader);
  text.reserve(lines.size() * 64);
  for (const auto& [path, line] : lines) {
    text += std::to_string(line.stamp);
    text += ' ';
    text += std::to_string(line.shard);
    text += '/';
    text += std::to_string(line.count);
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
