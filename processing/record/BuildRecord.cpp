#include "processing/record/BuildRecord.h"

#include <cstring>
#include <unordered_map>

#include "base/ContentHash.h"
#include "base/PathText.h"

namespace {

constexpr char kHeader[] = "rc build record\n";
constexpr size_t kHeaderSize = sizeof(kHeader) - 1;
static_assert(kHeaderSize == 16);
constexpr size_t kRecordHead = 4 + 8;  // body size, checksum
constexpr char kEntry = 'E';
constexpr char kRemoval = 'R';
constexpr char kShared = 'C';

bool AbsoluteText(std::string_view path) {
  return (!path.empty() && IsPathSeparator(path.front())) || (path.size() >= 2 && path[1] == ':');
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.size() > prefix.size() &&
         text.compare(0, prefix.size(), prefix) == 0;
}

class Writer {
 public:
  explicit Writer(std::string_view root = {}) : root(root) {}
  void Byte(uint8_t value) { text.push_back(static_cast<char>(value)); }
  void U32(uint32_t value) { Little(value, 4); }
  void U64(uint64_t value) { Little(value, 8); }
  void I64(int64_t value) { U64(static_cast<uint64_t>(value)); }
  void Str(std::string_view value) {
    U32(static_cast<uint32_t>(value.size()));
    text.append(value);
  }
  void Path(std::string_view path) { Str(StartsWith(path, root) ? path.substr(root.size()) : path); }
  void File(const FileSnapshot& file) {
    Path(file.path);
    U64(file.size);
    I64(file.modified);
    U64(file.hash);
  }
  std::string text;

 private:
  std::string_view root;
  void Little(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) text.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
};

class Reader {
 public:
  explicit Reader(std::string_view text, std::string_view root = {}) : text(text), root(root) {}
  bool Byte(uint8_t& value) {
    if (text.size() < 1) return false;
    value = static_cast<uint8_t>(text[0]);
    text.remove_prefix(1);
    return true;
  }
  bool U32(uint32_t& value) {
    uint64_t wide = 0;
    if (!Little(wide, 4)) return false;
    value = static_cast<uint32_t>(wide);
    return true;
  }
  bool U64(uint64_t& value) { return Little(value, 8); }
  bool I64(int64_t& value) {
    uint64_t wide = 0;
    if (!Little(wide, 8)) return false;
    value = static_cast<int64_t>(wide);
    return true;
  }
  bool View(std::string_view& value) {
    uint32_t size = 0;
    if (!U32(size) || text.size() < size) return false;
    value = text.substr(0, size);
    text.remove_prefix(size);
    return true;
  }
  bool Str(std::string& value) {
    std::string_view view;
    if (!View(view)) return false;
    value.assign(view);
    return true;
  }
  bool Path(std::string& path) {
    std::string_view view;
    if (!View(view)) return false;
    if (root.empty() || AbsoluteText(view)) {
      path.assign(view);
    } else {
      path.reserve(root.size() + view.size());
      path.assign(root).append(view);
    }
    return true;
  }
  bool File(FileSnapshot& file) {
    return Path(file.path) && U64(file.size) && I64(file.modified) && U64(file.hash);
  }
  // A count of items of at least `minimumSize` bytes each, so a corrupt count cannot ask for
  // more than the body holds.
  bool Count(uint32_t& count, size_t minimumSize) {
    return U32(count) && static_cast<uint64_t>(count) * minimumSize <= text.size();
  }
  bool AtEnd() const { return text.empty(); }

 private:
  bool Little(uint64_t& value, int bytes) {
    if (text.size() < static_cast<size_t>(bytes)) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= static_cast<uint64_t>(static_cast<uint8_t>(text[static_cast<size_t>(i)])) << (8 * i);
    }
    text.remove_prefix(static_cast<size_t>(bytes));
    return true;
  }
  std::string_view text;
  std::string_view root;
};

uint32_t ReadU32(const char* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  return value;
}

uint64_t ReadU64(const char* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  return value;
}

std::string Frame(std::string_view body) {
  Writer head;
  head.U32(static_cast<uint32_t>(body.size()));
  head.U64(HashBytes(body));
  head.text.append(body);
  return std::move(head.text);
}

// The output path every body starts with, after its kind.
bool OutputOf(std::string_view body, char& kind, std::string_view& output) {
  Reader reader(body);
  uint8_t byte = 0;
  if (!reader.Byte(byte) || (byte != kEntry && byte != kRemoval)) return false;
  kind = static_cast<char>(byte);
  return reader.View(output);
}

}  // namespace

EncodedEntry EncodeRecordEntry(const RecordEntry& entry, std::string_view root) {
  Writer shared;
  shared.Byte(kShared);
  shared.Str(entry.converter.pluginFile);
  shared.U64(entry.converter.pluginSize);
  shared.U64(entry.converter.contentHash);
  shared.U32(entry.converter.timestamp);
  shared.Str(entry.presetName);
  shared.Str(entry.presetSection);
  shared.U64(entry.presetChoiceHash);
  shared.Byte(entry.presetUsed ? 1 : 0);
  shared.U32(static_cast<uint32_t>(entry.keys.size()));
  for (const RecordedKey& key : entry.keys) {
    shared.Str(key.name);
    shared.U32(static_cast<uint32_t>(key.priority));
    shared.Byte(key.found ? 1 : 0);
    shared.Str(key.value);
  }
  EncodedEntry encoded;
  encoded.shared = std::move(shared.text);
  encoded.sharedHash = HashBytes(encoded.shared);
  Writer own(root);
  own.Byte(kEntry);
  own.File(entry.output);
  own.File(entry.source);
  own.U64(encoded.sharedHash);
  own.U32(static_cast<uint32_t>(entry.dependencies.size()));
  for (const FileSnapshot& file : entry.dependencies) own.File(file);
  encoded.own = std::move(own.text);
  return encoded;
}

bool SharedHashOf(std::string_view own, uint64_t& hash) {
  Reader reader(own);
  uint8_t kind = 0;
  FileSnapshot skipped;
  return reader.Byte(kind) && kind == kEntry && reader.File(skipped) && reader.File(skipped) &&
         reader.U64(hash);
}

namespace {

bool DecodeShared(std::string_view shared, RecordEntry& entry) {
  Reader reader(shared);
  uint8_t kind = 0;
  uint8_t flag = 0;
  uint32_t count = 0;
  if (!reader.Byte(kind) || kind != kShared || !reader.Str(entry.converter.pluginFile) ||
      !reader.U64(entry.converter.pluginSize) || !reader.U64(entry.converter.contentHash) ||
      !reader.U32(entry.converter.timestamp) || !reader.Str(entry.presetName) ||
      !reader.Str(entry.presetSection) || !reader.U64(entry.presetChoiceHash) ||
      !reader.Byte(flag) || !reader.Count(count, 4 + 4 + 1 + 4)) {
    return false;
  }
  entry.presetUsed = flag != 0;
  entry.keys.resize(count);
  for (RecordedKey& key : entry.keys) {
    uint32_t priority = 0;
    if (!reader.Str(key.name) || !reader.U32(priority) || !reader.Byte(flag) ||
        !reader.Str(key.value)) {
      return false;
    }
    key.priority = static_cast<int32_t>(priority);
    key.found = flag != 0;
  }
  return reader.AtEnd();
}

bool DecodeOwn(std::string_view own, RecordEntry& entry, uint64_t& sharedHash,
               std::string_view root) {
  Reader reader(own, root);
  uint8_t kind = 0;
  uint32_t count = 0;
  if (!reader.Byte(kind) || kind != kEntry || !reader.File(entry.output) ||
      !reader.File(entry.source) || !reader.U64(sharedHash) || !reader.Count(count, 4 + 8 + 8 + 8)) {
    return false;
  }
  entry.dependencies.resize(count);
  for (FileSnapshot& file : entry.dependencies) {
    if (!reader.File(file)) return false;
  }
  return reader.AtEnd();
}

}  // namespace

bool DecodeRecordEntry(std::string_view own, std::string_view shared, RecordEntry& entry,
                       std::string_view root) {
  entry = RecordEntry();
  uint64_t sharedHash = 0;
  return DecodeShared(shared, entry) && DecodeOwn(own, entry, sharedHash, root) &&
         sharedHash == HashBytes(shared);
}

BuildRecord::BuildRecord(Disk& disk, std::string path, uint64_t minimumCompact)
    : disk(disk), path(std::move(path)), minimumCompact(minimumCompact) {
  const std::string folder = GetFolder(this->path);
  root = AddTrailingSlash(disk.AbsolutePath(folder.empty() ? std::string(".") : folder));
}

std::string_view BuildRecord::KeyOf(std::string_view stored) const {
  return StartsWith(stored, root) ? stored.substr(root.size()) : stored;
}

void BuildRecord::Index(std::string_view body, uint64_t recordSize) const {
  char kind = 0;
  std::string_view output;
  if (!body.empty() && body[0] == kShared) {
    if (shared.try_emplace(HashBytes(body), body).second) liveBytes += recordSize;
    return;
  }
  // Checksummed but unknown or without an output: superseded space.
  if (!OutputOf(body, kind, output) || output.empty()) return;
  output = KeyOf(output);
  RecordIndex::Slot& slot = live.Upsert(output);
  if (slot.live) liveBytes -= kRecordHead + slot.bodySize;
  live.SetLive(slot, kind == kEntry);
  // The slot's key must point into a body that stays: the latest one.
  slot.Place(body, output);
  if (kind == kEntry) liveBytes += recordSize;
}

void BuildRecord::Settle() const {
  for (const auto& [body, size] : unsettled) Index(body, size);
  unsettled.clear();
  pendingShared.clear();
  for (Pending& part : pending) {
    std::lock_guard<std::mutex> lock(part.mutex);
    part.latest.clear();
    part.count.store(0, std::memory_order_release);
  }
  pendingSharedCount.store(0, std::memory_order_release);
}

std::string_view BuildRecord::LatestBody(std::string_view key, RecordIndex::Hint* hint) const {
  const uint64_t hash = HashBytes(key);
  Pending& part = pending[hash >> 60];
  if (part.count.load(std::memory_order_acquire) != 0) {
    std::lock_guard<std::mutex> lock(part.mutex);
    auto found = part.latest.find(key);
    if (found != part.latest.end()) {
      return found->second[0] == kEntry ? found->second : std::string_view();
    }
  }
  const RecordIndex::Slot* found = hint != nullptr ? live.Find(key, hash, *hint) : live.Find(key, hash);
  return found != nullptr && found->live ? found->Body() : std::string_view();
}

std::string_view BuildRecord::SharedBody(uint64_t hash) const {
  auto part = shared.find(hash);
  if (part != shared.end()) return part->second;
  if (pendingSharedCount.load(std::memory_order_acquire) == 0) return {};
  std::lock_guard<std::mutex> lock(mutex);
  auto added = pendingShared.find(hash);
  return added != pendingShared.end() ? added->second : std::string_view();
}

bool BuildRecord::Load() {
  std::lock_guard<std::mutex> lock(mutex);
  Settle();
  appended.clear();
  live.Clear();
  shared.clear();
  content = {};
  loaded.reset();
  rewritten.clear();
  fileBytes = liveBytes = droppedBytes = 0;
  loaded = disk.ReadBytes(path);
  if (loaded == nullptr) return true;
  content = loaded->View();
  if (content.size() < kHeaderSize || content.compare(0, kHeaderSize, kHeader) != 0) {
    droppedBytes = content.size();
    content = {};
    loaded.reset();
    return RewriteLive();
  }
  // The records counted first (their heads alone), so the table is made once at its size.
  size_t records = 0;
  for (size_t at = kHeaderSize; content.size() - at >= kRecordHead; ++records) {
    const uint32_t size = ReadU32(content.data() + at);
    if (size > content.size() - at - kRecordHead) break;
    at += kRecordHead + size;
  }
  live.Reserve(records);
  fileBytes = kHeaderSize;
  const size_t at = IndexRecords(kHeaderSize);
  droppedBytes = content.size() - at;
  // Records appended after a damaged tail would be unreachable: cut it off first.
  return droppedBytes == 0 || RewriteLive();
}

size_t BuildRecord::IndexRecords(size_t at) {
  // In batches: the records of a batch are checked and their keys hashed first, so that the
  // table's places of the whole batch are fetched from memory together (one at a time, each
  // would wait for its own: a million-entry table is far larger than the caches).
  struct Record {
    std::string_view body;
    std::string_view key;  // empty: a shared part, or nothing to index
    uint64_t hash = 0;
    char kind = 0;
  };
  constexpr size_t kBatch = 32;
  Record batch[kBatch];
  const char* data = content.data();
  bool whole = true;
  while (whole) {
    size_t count = 0;
    while (count < kBatch && content.size() - at >= kRecordHead) {
      const uint32_t size = ReadU32(data + at);
      if (size > content.size() - at - kRecordHead) break;
      const std::string_view body(data + at + kRecordHead, size);
      if (HashBytes(body) != ReadU64(data + at + 4)) break;
      Record& record = batch[count++];
      record.body = body;
      record.key = {};
      if (body.empty() || body[0] == kShared || !OutputOf(body, record.kind, record.key)) {
        record.key = {};
      } else {
        record.key = KeyOf(record.key);
        record.hash = HashBytes(record.key);
        live.Prefetch(record.hash);
      }
      at += kRecordHead + size;
    }
    whole = count == kBatch;
    for (size_t i = 0; i < count; ++i) {
      const Record& record = batch[i];
      const uint64_t recordSize = kRecordHead + record.body.size();
      fileBytes += recordSize;
      if (record.key.empty()) {
        Index(record.body, recordSize);  // a shared part, or superseded space
        continue;
      }
      RecordIndex::Slot& slot = live.Upsert(record.key, record.hash);
      if (slot.live) liveBytes -= kRecordHead + slot.bodySize;
      live.SetLive(slot, record.kind == kEntry);
      // The slot's key must point into a body that stays: the latest one.
      slot.Place(record.body, record.key);
      if (record.kind == kEntry) liveBytes += recordSize;
    }
  }
  return at;
}

// Bodies stay in place until the next Load or Compact, which a run makes only alone.
bool BuildRecord::Find(const std::string& outputPath, RecordEntry& entry) const {
  const std::string_view body = LatestBody(KeyOf(outputPath));
  uint64_t hash = 0;
  if (body.empty() || !SharedHashOf(body, hash)) return false;
  const std::string_view sharedBody = SharedBody(hash);
  return !sharedBody.empty() && DecodeRecordEntry(body, sharedBody, entry, root);
}

bool BuildRecord::FindOwn(const std::string& outputPath, RecordEntry& entry,
                          uint64_t& sharedHash) const {
  const std::string_view body = LatestBody(KeyOf(outputPath));
  // Every field of the own part is written: the texts keep their room.
  return !body.empty() && DecodeOwn(body, entry, sharedHash, root);
}

bool BuildRecord::FindOwnView(const std::string& outputPath, OwnView& own,
                              RecordIndex::Hint& hint) const {
  const std::string_view body = LatestBody(KeyOf(outputPath), &hint);
  Reader reader(body);
  uint8_t kind = 0;
  const auto file = [&reader](FileView& view) {
    return reader.View(view.storedPath) && reader.U64(view.size) && reader.I64(view.modified) &&
           reader.U64(view.hash);
  };
  // The dependencies are counted, not read: a caller that needs them decodes the whole part.
  // Without dependencies the body must end there, as DecodeOwn requires.
  return reader.Byte(kind) && kind == kEntry && file(own.output) && file(own.source) &&
         reader.U64(own.sharedHash) && reader.Count(own.dependencies, 4 + 8 + 8 + 8) &&
         (own.dependencies != 0 || reader.AtEnd());
}

bool BuildRecord::StoredPathIs(std::string_view storedPath, std::string_view absolutePath) const {
  // As Reader::Path puts a stored path back together.
  if (root.empty() || AbsoluteText(storedPath)) return storedPath == absolutePath;
  return absolutePath.size() == root.size() + storedPath.size() &&
         absolutePath.compare(0, root.size(), root) == 0 &&
         absolutePath.compare(root.size(), std::string_view::npos, storedPath) == 0;
}

bool BuildRecord::FindShared(uint64_t sharedHash, RecordEntry& entry) const {
  const std::string_view body = SharedBody(sharedHash);
  return !body.empty() && DecodeShared(body, entry);
}

std::vector<RecordEntry> BuildRecord::Entries() const {
  std::lock_guard<std::mutex> lock(mutex);
  Settle();
  std::vector<RecordEntry> entries;
  entries.reserve(live.LiveCount());
  live.ForEachLive([this, &entries](const RecordIndex::Slot& slot) {
    uint64_t hash = 0;
    RecordEntry entry;
    if (!SharedHashOf(slot.Body(), hash)) return;
    auto part = shared.find(hash);
    if (part != shared.end() && DecodeRecordEntry(slot.Body(), part->second, entry, root)) {
      entries.push_back(std::move(entry));
    }
  });
  return entries;
}

size_t BuildRecord::Size() const {
  std::lock_guard<std::mutex> lock(mutex);
  Settle();
  return live.LiveCount();
}

bool BuildRecord::AppendBodies(std::vector<std::string> bodies) {
  if (fileBytes == 0 && !disk.WriteFile(path, kHeader)) return false;
  if (fileBytes == 0) fileBytes = kHeaderSize;
  // One write for all, so a stop tears at most the end of the last.
  std::string records;
  for (const std::string& body : bodies) records += Frame(body);
  if (!disk.AppendFile(path, records)) return false;
  for (std::string& body : bodies) {
    const uint64_t size = kRecordHead + body.size();
    appended.push_back(std::move(body));
    const std::string_view kept = appended.back();
    fileBytes += size;
    unsettled.emplace_back(kept, size);
    char kind = 0;
    std::string_view output;
    if (kept[0] == kShared) {
      pendingShared.try_emplace(HashBytes(kept), kept);
      pendingSharedCount.store(pendingShared.size(), std::memory_order_release);
    } else if (OutputOf(kept, kind, output) && !output.empty()) {
      output = KeyOf(output);
      Pending& part = pending[HashBytes(output) >> 60];
      std::lock_guard<std::mutex> lock(part.mutex);
      part.latest[output] = kept;
      part.count.store(part.latest.size(), std::memory_order_release);
    }
  }
  return true;
}

bool BuildRecord::Append(const RecordEntry& entry) {
  EncodedEntry encoded = EncodeRecordEntry(entry, root);
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> bodies;
  if (shared.count(encoded.sharedHash) == 0 && pendingShared.count(encoded.sharedHash) == 0) {
    bodies.push_back(std::move(encoded.shared));
  }
  bodies.push_back(std::move(encoded.own));
  return AppendBodies(std::move(bodies));
}

bool BuildRecord::Remove(const std::string& outputPath) {
  Writer writer(root);
  writer.Byte(kRemoval);
  writer.Path(outputPath);
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> bodies;
  bodies.push_back(std::move(writer.text));
  return AppendBodies(std::move(bodies));
}

bool BuildRecord::WantsCompaction() const {
  std::lock_guard<std::mutex> lock(mutex);
  Settle();
  return fileBytes >= minimumCompact && fileBytes - liveBytes > fileBytes / 2;
}

bool BuildRecord::Compact() {
  std::lock_guard<std::mutex> lock(mutex);
  return RewriteLive();
}

bool BuildRecord::RewriteLive() {
  Settle();
  std::string text(kHeader);
  text.reserve(kHeaderSize + liveBytes);
  // Shared parts first, only those a live entry still names.
  std::string entries;
  std::unordered_map<uint64_t, std::string_view> kept;
  live.ForEachLive([this, &entries, &kept](const RecordIndex::Slot& slot) {
    uint64_t hash = 0;
    if (!SharedHashOf(slot.Body(), hash)) return;
    auto part = shared.find(hash);
    if (part == shared.end()) return;
    kept.try_emplace(hash, part->second);
    entries += Frame(slot.Body());
  });
  for (const auto& [hash, body] : kept) text += Frame(body);
  text += entries;
  const std::string fresh = path + ".new";
  if (!disk.WriteFile(fresh, text) || !disk.Rename(fresh, path)) {
    disk.Delete(fresh);
    return false;
  }
  rewritten = std::move(text);
  content = rewritten;
  loaded.reset();
  appended.clear();
  live.Clear();
  shared.clear();
  fileBytes = kHeaderSize;
  liveBytes = 0;
  IndexRecords(kHeaderSize);
  return true;
}
