#include "processing/OutputClaims.h"

#include <cstring>

#include "base/ContentHash.h"

namespace {

// One claim in a block of text: the two folder ids, the two name lengths, then the names. A
// million claims cost their names and 16 bytes each, not two strings and a map node.
struct ClaimHead {
  uint32_t outputFolder;
  uint32_t sourceFolder;
  uint32_t outputLength;
  uint32_t sourceLength;
};

constexpr size_t kBlockSize = 64 * 1024;

}  // namespace

struct OutputClaims::Shard {
  struct Slot {
    uint64_t hash = 0;  // 0: empty
    const char* claim = nullptr;
  };

  std::mutex mutex;
  std::vector<Slot> slots;  // open addressing, a power of two long
  size_t used = 0;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<std::unique_ptr<char[]>> ownBlocks;
  size_t blockUsed = kBlockSize;

  static ClaimHead Head(const char* claim) {
    ClaimHead head;
    std::memcpy(&head, claim, sizeof head);
    return head;
  }

  char* Store(size_t size) {
    if (size > kBlockSize / 4) {
      // A long claim gets a block of its own; the current one stays open.
      ownBlocks.push_back(std::make_unique_for_overwrite<char[]>(size));
      return ownBlocks.back().get();
    }
    if (blockUsed + size > kBlockSize) {
      blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
      blockUsed = 0;
    }
    char* place = blocks.back().get() + blockUsed;
    blockUsed += size;
    return place;
  }

  void Grow() {
    std::vector<Slot> old(slots.empty() ? 64 : slots.size() * 2);
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.hash == 0) continue;
      size_t i = slot.hash & mask;
      while (slots[i].hash != 0) i = (i + 1) & mask;
      slots[i] = slot;
    }
  }
};

OutputClaims::OutputClaims() : shards(std::make_unique<Shard[]>(size_t(1) << kShardBits)) {}

OutputClaims::~OutputClaims() = default;

OutputClaims::FolderId OutputClaims::Folder(std::string_view folder) {
  std::lock_guard<std::mutex> lock(foldersMutex);
  auto [entry, added] =
      folderIds.try_emplace(std::string(folder), static_cast<FolderId>(folderTexts.size()));
  if (added) folderTexts.push_back(&entry->first);
  return entry->second;
}

std::string OutputClaims::Claim(FolderId outputFolder, std::string_view outputName,
                                FolderId sourceFolder, std::string_view sourceName) {
  uint64_t hash = HashBytes(outputName) ^ (uint64_t(outputFolder) * 0x9E3779B97F4A7C15ull);
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ull;
  hash ^= hash >> 32;
  if (hash == 0) hash = 1;
  Shard& shard = shards[hash >> (64 - kShardBits)];

  std::lock_guard<std::mutex> lock(shard.mutex);
  if ((shard.used + 1) * 4 > shard.slots.size() * 3) shard.Grow();
  const size_t mask = shard.slots.size() - 1;
  size_t i = hash & mask;
  for (; shard.slots[i].hash != 0; i = (i + 1) & mask) {
    if (shard.slots[i].hash != hash) continue;
    const char* claim = shard.slots[i].claim;
    const ClaimHead head = Shard::Head(claim);
    const char* names = claim + sizeof head;
    if (head.outputFolder != outputFolder ||
        std::string_view(names, head.outputLength) != outputName) {
      continue;
    }
    const std::string_view otherName(names + head.outputLength, head.sourceLength);
    if (head.sourceFolder == sourceFolder && otherName == sourceName) return std::string();
    std::string other;
    {
      std::lock_guard<std::mutex> folders(foldersMutex);
      other = *folderTexts[head.sourceFolder];
    }
    other += otherName;
    return other;
  }
  const ClaimHead head{outputFolder, sourceFolder, static_cast<uint32_t>(outputName.size()),
                       static_cast<uint32_t>(sourceName.size())};
  char* claim = shard.Store(sizeof head + outputName.size() + sourceName.size());
  std::memcpy(claim, &head, sizeof head);
  std::memcpy(claim + sizeof head, outputName.data(), outputName.size());
  std::memcpy(claim + sizeof head + outputName.size(), sourceName.data(), sourceName.size());
  shard.slots[i] = Shard::Slot{hash, claim};
  ++shard.used;
  return std::string();
}
