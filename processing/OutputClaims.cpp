#include "processing/OutputClaims.h"

#include <cstring>
#include <new>
#include <vector>

#include "base/ContentHash.h"

namespace {

// One claim in a shard's text blocks: the source's folder, the two name lengths, then the
// names. A claim costs its names, this head and a slot of 8 bytes (at most 8/7 of one with the
// table's slack), not two strings and a map node.
struct ClaimHead {
  const OutputClaims::Folder* sourceFolder;
  uint32_t outputLength;
  uint32_t sourceLength;
  uint32_t turn;
  uint32_t order;
};

// A claim's place: its block in the shard (the high half) and its offset there (the low half),
// so a slot is 8 bytes instead of a pointer, a hash and a flag in 16.
constexpr size_t kBlockSize = 64 * 1024;
constexpr size_t kMaxBlocks = 1 << 16;

}  // namespace

class OutputClaims::Folder {
 public:
  Folder(const std::string* text, size_t shard) : text(text), shard(shard) {}

  const std::string* const text;  // the key of its entry in `folders`, which stays put
  const size_t shard;

  // The claims of outputs in this folder, by open addressing (a power of two long); guarded
  // by the shard's lock. A slot's place is one more than the claim's, 0 when free.
  struct Slot {
    uint32_t hash = 0;
    uint32_t place = 0;
  };
  std::vector<Slot> slots;
  size_t used = 0;

  // Kept under seven eighths full: the probes stay short enough, and a folder of 100 files fits
  // in 128 slots.
  bool Full() const { return (used + 1) * 8 > slots.size() * 7; }

  void Grow() {
    std::vector<Slot> old(slots.empty() ? 16 : slots.size() * 2);
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.place == 0) continue;
      size_t i = slot.hash & mask;
      while (slots[i].place != 0) i = (i + 1) & mask;
      slots[i] = slot;
    }
  }
};

struct OutputClaims::Shard {
  std::mutex mutex;
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t current = 0;  // the block being filled
  size_t blockUsed = kBlockSize;

  // Room for `size` bytes; its place in `place`. A claim too long to share a block gets one of
  // its own.
  char* Store(size_t size, uint32_t& place) {
    if (blocks.size() >= kMaxBlocks - 1) throw std::bad_alloc();
    if (size > kBlockSize / 4) {
      blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
      place = static_cast<uint32_t>((blocks.size() - 1) << 16);
      return blocks.back().get();
    }
    if (blockUsed + size > kBlockSize) {
      blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
      current = blocks.size() - 1;
      blockUsed = 0;
    }
    place = static_cast<uint32_t>((current << 16) | blockUsed);
    char* where = blocks[current].get() + blockUsed;
    blockUsed += size;
    return where;
  }

  const char* At(uint32_t place) const { return blocks[place >> 16].get() + (place & 0xFFFF); }
};

OutputClaims::OutputClaims() : shards(std::make_unique<Shard[]>(kShards)) {}

OutputClaims::~OutputClaims() = default;

OutputClaims::Folder* OutputClaims::FolderOf(std::string_view folder) {
  std::lock_guard<std::mutex> lock(foldersMutex);
  auto [entry, added] = folders.try_emplace(std::string(folder));
  if (added) {
    entry->second = std::make_unique<Folder>(&entry->first, folders.size() % kShards);
  }
  return entry->second.get();
}

OutputClaims::Holder OutputClaims::Claim(Folder* outputFolder, std::string_view outputName,
                                         Folder* sourceFolder, std::string_view sourceName,
                                         uint32_t turn, uint32_t order, bool takeOver) {
  const uint32_t hash = static_cast<uint32_t>(HashBytes(outputName));
  Shard& shard = shards[outputFolder->shard];
  std::lock_guard<std::mutex> lock(shard.mutex);
  Folder& folder = *outputFolder;
  if (folder.Full()) folder.Grow();
  const size_t mask = folder.slots.size() - 1;
  size_t i = hash & mask;
  for (; folder.slots[i].place != 0; i = (i + 1) & mask) {
    if (folder.slots[i].hash != hash) continue;
    const char* claim = shard.At(folder.slots[i].place - 1);
    ClaimHead head;
    std::memcpy(&head, claim, sizeof head);
    const char* names = claim + sizeof head;
    if (std::string_view(names, head.outputLength) != outputName) continue;
    const std::string_view otherName(names + head.outputLength, head.sourceLength);
    if (head.sourceFolder == sourceFolder && otherName == sourceName) return Holder();
    Holder other{*head.sourceFolder->text + std::string(otherName), head.turn, head.order, false};
    if (takeOver && turn < head.turn) {
      // The claim is stored again under the caller's name; the old one's bytes stay unused.
      folder.slots[i].place = Store(shard, outputName, sourceFolder, sourceName, turn, order) + 1;
      other.takenOver = true;
    }
    return other;
  }
  folder.slots[i] = Folder::Slot{hash, Store(shard, outputName, sourceFolder, sourceName, turn, order) + 1};
  ++folder.used;
  return Holder();
}

uint32_t OutputClaims::Store(Shard& shard, std::string_view outputName, Folder* sourceFolder,
                             std::string_view sourceName, uint32_t turn, uint32_t order) {
  const ClaimHead head{sourceFolder, static_cast<uint32_t>(outputName.size()),
                       static_cast<uint32_t>(sourceName.size()), turn, order};
  uint32_t place = 0;
  char* claim = shard.Store(sizeof head + outputName.size() + sourceName.size(), place);
  std::memcpy(claim, &head, sizeof head);
  std::memcpy(claim + sizeof head, outputName.data(), outputName.size());
  std::memcpy(claim + sizeof head + outputName.size(), sourceName.data(), sourceName.size());
  return place;
}
