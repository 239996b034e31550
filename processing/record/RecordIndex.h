// The build record's index: output path -> its latest record. The slots lie in one dense
// vector in the order first seen; a flat open-addressing table of 8-byte references (part of
// the hash and the slot's number) finds them, so a million entries load in a fraction of a
// second (node-based maps spend it on cache misses). Removed outputs keep their slot, marked
// dead, until the record is rebuilt.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class RecordIndex {
 public:
  // 32 bytes: a million of them are written while a record loads.
  struct Slot {
    uint64_t keyHash = 0;
    const char* body = nullptr;  // the record's body, which holds the key
    uint32_t bodySize = 0;
    uint32_t keyOffset = 0;
    uint32_t keySize = 0;
    bool live = false;

    std::string_view Body() const { return {body, bodySize}; }
    std::string_view Key() const { return {body + keyOffset, keySize}; }
    /// `key` lies within `body`.
    void Place(std::string_view newBody, std::string_view key) {
      body = newBody.data();
      bodySize = static_cast<uint32_t>(newBody.size());
      keyOffset = static_cast<uint32_t>(key.data() - newBody.data());
      keySize = static_cast<uint32_t>(key.size());
    }
  };

  void Clear();
  void Reserve(size_t entries);
  /// The slot of `key` (made when missing, not live, its body the key alone until placed).
  /// Views must outlive the index.
  Slot& Upsert(std::string_view key);
  Slot& Upsert(std::string_view key, uint64_t hash);
  /// Asks for the table's place of `hash` ahead of its Upsert or Find: a load indexes its
  /// records in batches, the places of a whole batch fetched from memory at once.
  void Prefetch(uint64_t hash) const {
#if defined(__GNUC__)
    if (!table.empty()) __builtin_prefetch(&table[Position(hash)]);
#else
    (void)hash;
#endif
  }
  /// The slot of `key`, null when it never had one (`hash`: its HashBytes, when known).
  const Slot* Find(std::string_view key) const;
  const Slot* Find(std::string_view key, uint64_t hash) const;
  /// Where one thread's last look-ups found their slots.
  struct Hint {
    size_t near = 0;      // past the last slot found
    uint32_t misses = 0;  // look-ups in a row that the slots about `near` did not answer
  };
  /// The same, looking first at the slots about `hint.near`: a thread mostly asks for its files
  /// in about the order they were recorded (a run on as many threads, or one thread after one
  /// thread), so the next file's slot is a few places on, where memory is read in order instead
  /// of at the table's random place. Where that keeps failing (one thread after many, whose
  /// records came in as their files finished), it is tried only now and then.
  const Slot* Find(std::string_view key, uint64_t hash, Hint& hint) const;
  size_t LiveCount() const { return liveCount; }
  void SetLive(Slot& slot, bool live);
  /// Calls `visit(slot)` for every live slot.
  template <typename Visit>
  void ForEachLive(Visit visit) const {
    for (const Slot& slot : slots) {
      if (slot.live) visit(slot);
    }
  }

 private:
  void Grow();
  size_t Position(uint64_t hash) const { return static_cast<size_t>(hash) & (table.size() - 1); }
  // The high half of the hash beside the slot's number + 1 (0: an empty place).
  static uint64_t Reference(uint64_t hash, size_t slot) {
    return (hash & 0xffffffff00000000ull) | static_cast<uint64_t>(slot + 1);
  }
  const Slot* Lookup(std::string_view key, uint64_t hash, size_t& at) const;

  std::vector<Slot> slots;
  std::vector<uint64_t> table;  // a power of two in size, at most half used
  size_t liveCount = 0;
};
