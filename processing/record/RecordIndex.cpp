#include "processing/record/RecordIndex.h"

#include <algorithm>

#include "base/ContentHash.h"

void RecordIndex::Clear() {
  slots.clear();
  table.clear();
  liveCount = 0;
}

void RecordIndex::Reserve(size_t entries) {
  slots.reserve(entries);
  size_t size = 16;
  while (size < entries * 2) size *= 2;
  if (size <= table.size()) return;
  table.assign(size, 0);
  for (size_t i = 0; i < slots.size(); ++i) {
    size_t at = Position(slots[i].keyHash);
    while (table[at] != 0) at = (at + 1) & (table.size() - 1);
    table[at] = Reference(slots[i].keyHash, i);
  }
}

void RecordIndex::Grow() { Reserve(table.empty() ? 8 : table.size()); }

const RecordIndex::Slot* RecordIndex::Lookup(std::string_view key, uint64_t hash,
                                             size_t& at) const {
  at = Position(hash);
  const uint64_t tag = hash & 0xffffffff00000000ull;
  for (; table[at] != 0; at = (at + 1) & (table.size() - 1)) {
    if ((table[at] & 0xffffffff00000000ull) != tag) continue;
    const Slot& slot = slots[static_cast<size_t>(table[at] & 0xffffffffull) - 1];
    if (slot.keyHash == hash && slot.Key() == key) return &slot;
  }
  return nullptr;
}

RecordIndex::Slot& RecordIndex::Upsert(std::string_view key) { return Upsert(key, HashBytes(key)); }

RecordIndex::Slot& RecordIndex::Upsert(std::string_view key, uint64_t hash) {
  if ((slots.size() + 1) * 2 > table.size()) Grow();
  size_t at = 0;
  if (const Slot* found = Lookup(key, hash, at)) return const_cast<Slot&>(*found);
  table[at] = Reference(hash, slots.size());
  Slot slot;
  slot.keyHash = hash;
  slot.Place(key, key);
  slots.push_back(slot);
  return slots.back();
}

const RecordIndex::Slot* RecordIndex::Find(std::string_view key) const {
  return Find(key, HashBytes(key));
}

const RecordIndex::Slot* RecordIndex::Find(std::string_view key, uint64_t hash) const {
  if (table.empty()) return nullptr;
  size_t at = 0;
  return Lookup(key, hash, at);
}

const RecordIndex::Slot* RecordIndex::Find(std::string_view key, uint64_t hash, Hint& hint) const {
  // Records written by many threads come in the order their files finished: a little before
  // or after the list's order.
  constexpr size_t kBefore = 24;
  constexpr size_t kAfter = 40;
  constexpr uint32_t kMissesBeforeRest = 8;
  constexpr uint32_t kTryEvery = 64;
  if (hint.misses < kMissesBeforeRest || hint.misses % kTryEvery == 0) {
    const size_t end = std::min(slots.size(), hint.near + kAfter);
    for (size_t i = hint.near > kBefore ? hint.near - kBefore : 0; i < end; ++i) {
      const Slot& slot = slots[i];
      if (slot.keyHash == hash && slot.Key() == key) {
        hint = {i + 1, 0};
        return &slot;
      }
    }
  }
  ++hint.misses;
  const Slot* found = Find(key, hash);
  if (found != nullptr) hint.near = static_cast<size_t>(found - slots.data()) + 1;
  return found;
}

void RecordIndex::SetLive(Slot& slot, bool live) {
  if (slot.live != live) liveCount += live ? 1 : static_cast<size_t>(-1);
  slot.live = live;
}
