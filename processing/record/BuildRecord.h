// The build record of a target root: what each output was made from, kept in one file that
// entries are appended to as files finish.
//
// File format (all numbers little-endian):
//   header   the 16 bytes "rc build record\n"
//   records  one after another, each:  u32 body size | u64 XXH3 of the body | body
//   body     u8 kind: 'E' an entry (replaces any earlier one of its output), 'R' a removal
//            (the output's entry is gone), 'C' a part many entries share, then
//            'R': str output
//            'E': file output | file source | u64 XXH3 of the 'C' body it uses | u32 m, m files
//            'C': converter | str preset name | str preset section | u64 preset choice hash
//                 | u8 preset used | u32 n, n keys
//            A 'C' record is written before the first entry that uses it (in the same write).
//   file     str path | u64 size | i64 last-write time in ns | u64 XXH3 of content
//            (the path relative to the record's folder, the target root, where the file lies
//            below it, else absolute; records of older versions hold only absolute paths)
//   converter str plug-in file name | u64 size | u64 content hash of the plug-in and rc
//            (ConverterIdentity; older records held the plug-in's time here, which never
//            matches, so their files convert once again) | u32 GetTimestamp()
//   key      str name | i32 priority (-1: a sum) | u8 found | str value
//   str      u32 length | bytes
// Reading stops at the first record that is short or fails its checksum: a torn or corrupt
// tail is dropped (its files convert again) and cut off before anything is appended.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugins/ConverterIdentity.h"
#include "processing/record/RecordIndex.h"
#include "system/Disk.h"

struct FileSnapshot {
  std::string path;
  uint64_t size = 0;
  int64_t modified = 0;
  uint64_t hash = 0;

  bool operator==(const FileSnapshot& other) const = default;
};

struct RecordedKey {
  std::string name;
  int32_t priority = 0;
  bool found = false;
  std::string value;

  bool operator==(const RecordedKey& other) const = default;
};

struct RecordEntry {
  FileSnapshot output;
  FileSnapshot source;
  ConverterIdentity converter;
  /// The preset section the converter used ("" for none or the built-in default), its lines
  /// as "key=value\n", and a hash of what decides which preset a file gets.
  bool presetUsed = false;
  std::string presetName;
  std::string presetSection;
  uint64_t presetChoiceHash = 0;
  /// Settings reads in the order made, each key and priority once, with the value first given.
  std::vector<RecordedKey> keys;
  /// Files the converter reported besides the source and the preset file.
  std::vector<FileSnapshot> dependencies;

  bool operator==(const RecordEntry& other) const = default;
};

/// An entry as the bodies of its records: the part it shares with entries made by the same
/// converter from the same settings and preset ('C'), and its own ('E').
struct EncodedEntry {
  std::string shared;
  uint64_t sharedHash = 0;
  std::string own;
};
/// Paths below `root` (absolute, ending in a separator) are written relative to it.
EncodedEntry EncodeRecordEntry(const RecordEntry& entry, std::string_view root = {});
/// False for bodies that do not parse or do not belong together. Relative paths come back
/// below `root`.
bool DecodeRecordEntry(std::string_view own, std::string_view shared, RecordEntry& entry,
                       std::string_view root = {});

class BuildRecord {
 public:
  /// The record is <target root>/rc_record.bin, its lock rc_record.lock (a shard's carry its
  /// tag: rc_record.shard3of8.bin).
  static constexpr const char* kBaseName = "rc_record";
  static constexpr const char* kFileName = "rc_record.bin";
  static constexpr const char* kLockName = "rc_record.lock";

  /// `path`: the record file. Compaction waits until the file holds at least `minimumCompact`
  /// bytes.
  BuildRecord(Disk& disk, std::string path, uint64_t minimumCompact = 1 << 16);
  BuildRecord(const BuildRecord&) = delete;
  BuildRecord& operator=(const BuildRecord&) = delete;

  /// Reads the file (a missing one is an empty record). A damaged tail is dropped and cut off
  /// by rewriting the file. False only when that rewrite fails.
  bool Load();
  /// Bytes dropped from the end at the last Load (0: the file was whole).
  uint64_t DroppedBytes() const { return droppedBytes; }

  /// The folder the record file is in, absolute and ending in a separator: the target root.
  /// Entries keep the paths below it relative to it, so a copied or moved target root keeps a
  /// record of its own files, not of the original's.
  const std::string& Root() const { return root; }

  /// The entry of `outputPath` (absolute); false when there is none or it does not parse.
  /// Find, FindOwn and FindShared take no lock the whole record shares (workers look up every
  /// file of a run): the index as loaded is read as it stands, what was appended since behind
  /// one of sixteen locks, and only when that part holds anything.
  bool Find(const std::string& outputPath, RecordEntry& entry) const;
  /// The entry's own part (output, source, dependencies) and the hash naming its shared part;
  /// the shared part's fields are left as they were (FindShared fills them).
  bool FindOwn(const std::string& outputPath, RecordEntry& entry, uint64_t& sharedHash) const;
  /// Fills the shared part's fields (converter, preset, keys) of `entry`.
  bool FindShared(uint64_t sharedHash, RecordEntry& entry) const;

  /// A file of an entry as the record holds it: its path as stored (see StoredPathIs).
  struct FileView {
    std::string_view storedPath;
    uint64_t size = 0;
    int64_t modified = 0;
    uint64_t hash = 0;
  };
  /// The own part of an entry in place, nothing copied: what a no-op pass compares. The views
  /// stay valid until the next Load or Compact.
  struct OwnView {
    FileView output;
    FileView source;
    uint64_t sharedHash = 0;
    uint32_t dependencies = 0;
  };
  /// The own part of the entry of `outputPath` (absolute), without its dependencies' files.
  /// `hint`: the calling thread's, kept from look-up to look-up (see RecordIndex::Find).
  bool FindOwnView(const std::string& outputPath, OwnView& own, RecordIndex::Hint& hint) const;
  /// Whether a path as stored names `absolutePath` (stored paths below the root are relative
  /// to it).
  bool StoredPathIs(std::string_view storedPath, std::string_view absolutePath) const;
  /// Every live entry (parsed), in no particular order. Entries, Size, WantsCompaction and
  /// Compact fold what was appended into the index: not while other threads look entries up.
  std::vector<RecordEntry> Entries() const;
  size_t Size() const;

  /// Appends an entry that replaces any of its output; false when the file cannot be written.
  /// Safe from any thread, also beside look-ups.
  bool Append(const RecordEntry& entry);
  /// Appends the removal of the entry of `outputPath`.
  bool Remove(const std::string& outputPath);

  /// True when most of the file is superseded records (and it is not tiny).
  bool WantsCompaction() const;
  /// Rewrites the file with the live entries only (a new file renamed over the old one).
  bool Compact();

 private:
  /// Adds a body to the index as loaded (its size already counted in fileBytes).
  void Index(std::string_view body, uint64_t recordSize) const;
  /// Indexes the whole records of `content` from `at` on, up to the first short or damaged
  /// one; returns where it stopped.
  size_t IndexRecords(size_t at);
  /// What was appended since the last Settle goes into the index (with the mutex held).
  void Settle() const;
  /// The latest body of `key` (empty when it has none or its latest is a removal).
  std::string_view LatestBody(std::string_view key, RecordIndex::Hint* hint = nullptr) const;
  /// The shared part named `hash` (empty when unknown).
  std::string_view SharedBody(uint64_t hash) const;
  /// The index's key of a path as stored or asked for: relative to the root where it lies
  /// below it (older records store it absolute), so both spellings find one entry.
  std::string_view KeyOf(std::string_view path) const;
  bool AppendBodies(std::vector<std::string> bodies);  // with the mutex held
  bool RewriteLive();

  Disk& disk;
  std::string path;
  std::string root;
  uint64_t minimumCompact;
  mutable std::mutex mutex;  // appends, and folding them into the index
  // The file as read (mapped where the system allows) or as last rewritten: bodies point into
  // `content`, which is one of the two.
  std::unique_ptr<FileBytes> loaded;
  std::string rewritten;
  std::string_view content;
  std::deque<std::string> appended;  // bodies appended since; a deque keeps them in place
  // Changed only by Load, Settle and compaction, which no look-up runs beside.
  mutable RecordIndex live;  // output path -> its latest entry
  mutable std::unordered_map<uint64_t, std::string_view> shared;  // XXH3 of a 'C' body -> it
  // Appended since the last Settle: the latest body of each output, in sixteen parts by the
  // key's hash, each with its lock and a count that spares the lock while it is empty.
  struct Pending {
    std::mutex mutex;
    std::atomic<size_t> count{0};
    std::unordered_map<std::string_view, std::string_view> latest;
  };
  mutable std::array<Pending, 16> pending;
  mutable std::unordered_map<uint64_t, std::string_view> pendingShared;  // under `mutex`
  mutable std::atomic<size_t> pendingSharedCount{0};
  mutable std::vector<std::pair<std::string_view, uint64_t>> unsettled;  // bodies, sizes
  uint64_t fileBytes = 0;
  mutable uint64_t liveBytes = 0;
  uint64_t droppedBytes = 0;
};
