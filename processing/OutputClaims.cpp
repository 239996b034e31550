#include "processing/OutputClaims.h"

#include <cstring>
#include <vector>

#include "base/ContentHash.h"

namespace {

// One claim in a shard's text blocks: the source's folder, the two name lengths, then the
// names. A million claims cost their names and 24 bytes each (with the slot), not two strings
// and a map node.
struct ClaimHead {
  const OutputClaims::Folder* sourceFolder;
  uint32_t outputLength;
  uint32_t sourceLength;
};

constexpr size_t kBlockSize = 64 * 1024;

}  // namespace

class OutputClaims::Folder {
 public:
  Folder(const std::string* text, size_t shard) : text(text), shard(shard) {}

  const std::string* const text;  // the key of its entry in `folders`, which stays put
  const size_t shard;

  // The claims of outputs in this folder, by open addressing (a power of two long); guarded
  // by the shard's lock.
  struct Slot {
    uint32_t hash = 0;
    uint32_t used = 0;  // 1 when taken
    const char* claim = nullptr;
  };
  std::vector<Slot> slots;
  size_t used = 0;

  void Grow() {
    std::vector<Slot> old(slots.empty() ? 16 : slots.size() * 2);
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.used == 0) continue;
      size_t i = slot.hash & mask;
      while (slots[i].used != 0) i = (i + 1) & mask;
      slots[i] = slot;
    }
  }
};

struct OutputClaims::Shard {
  std::mutex mutex;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<std::unique_ptr<char[]>> ownBlocks;  // claims too long to share a block
  size_t blockUsed = kBlockSize;

  char* Store(size_t size) {
    if (size > kBlockSize / 4) {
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

std::string OutputClaims::Claim(Folder* outputFolder, std::string_view outputName,
                                Folder* sourceFolder, std::string_view sourceName) {
  const uint32_t hash = static_cast<uint32_t>(HashBytes(outputName));
  Shard& shard = shards[outputFolder->shard];
  std::lock_guard<std::mutex> lock(shard.mutex);
  Folder& folder = *outputFolder;
  if ((folder.used + 1) * 4 > folder.slots.size() * 3) folder.Grow();
  const size_t mask = folder.slots.size() - 1;
  size_t i = hash & mask;
  for (; folder.slots[i].used != 0; i = (i + 1) & mask) {
    if (folder.slots[i].hash != hash) continue;
    const char* claim = folder.slots[i].claim;
    ClaimHead head;
    std::memcpy(&head, claim, sizeof head);
    const char* names = claim + sizeof head;
    if (std::string_view(names, head.outputLength) != outputName) continue;
    const std::string_view otherName(names + head.outputLength, head.sourceLength);
    if (head.sourceFolder == sourceFolder && otherName == sourceName) return std::string();
    return *head.sourceFolder->text + std::string(otherName);
  }
  const ClaimHead head{sourceFolder, static_cast<uint32_t>(outputName.size()),
                       static_cast<uint32_t>(sourceName.size())};
  char* claim = shard.Store(sizeof head + outputName.size() + sourceName.size());
  std::memcpy(claim, &head, sizeof head);
  std::memcpy(claim + sizeof head, outputName.data(), outputName.size());
  std::memcpy(claim + sizeof head + outputName.size(), sourceName.data(), sourceName.size());
  folder.slots[i] = Folder::Slot{hash, 1, claim};
  ++folder.used;
  return std::string();
}
