// A disk in memory for unit tests: files with timestamps from a clock that only moves when told
// (so a later file is newer without sleeping), folders with identities, folder links, and a
// record of the folders made and files copied. Paths are taken relative to the process's real
// working folder, so the path arithmetic (current folder, absolute paths) is the real disk's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "system/Disk.h"
#include "system/NameMatching.h"

class MemoryDisk final : public Disk {
 public:
  /// A scan that calls Find more often than this is running in circles.
  static constexpr int kMaxFindCalls = 10000;

  /// Moves the clock on and returns the new time.
  uint32_t Tick() {
    std::lock_guard<std::mutex> lock(mutex);
    return ++now;
  }

  /// A file stamped with the current time, its folders made as needed.
  void AddFile(const std::string& path) { AddFile(path, CurrentTime()); }
  void AddFile(const std::string& path, uint32_t time) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = Key(path);
    AddParents(key);
    nodes[key] = Node{false, time, 0, {}};
  }
  void SetTimestamp(const std::string& path, uint32_t time) {
    std::lock_guard<std::mutex> lock(mutex);
    nodes.at(Resolve(Key(path))).time = time;
  }

  /// A folder (and its parents) with identities of their own.
  void AddFolder(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = Key(path);
    AddParents(key);
    if (nodes.count(key) == 0) nodes[key] = Node{true, now, nextIdentity++, {}};
  }

  /// A folder link at `link` that shows the folder `target` (identity and contents).
  void AddLink(const std::string& link, const std::string& target) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = Key(link);
    AddParents(key);
    links[key] = Key(target);
  }

  /// A FIFO-like node: listed and stat'ed as Special.
  void AddSpecial(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = Key(path);
    AddParents(key);
    nodes[key] = Node{false, now, 0, {}};
    nodes[key].special = true;
  }
  /// Listing this folder fails with `reason`.
  void FailListing(const std::string& folder, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex);
    unreadable[Key(folder)] = reason;
  }
  /// Replaces a file's content without moving the clock (as an edit within the same second).
  void SetContent(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(mutex);
    Node& node = nodes.at(Resolve(Key(path)));
    node.content = content;
    ++node.changes;
  }

  /// From now on every copy fails.
  void FailCopies() {
    std::lock_guard<std::mutex> lock(mutex);
    copiesFail = true;
  }

  std::vector<std::string> FoldersMade() const {
    std::lock_guard<std::mutex> lock(mutex);
    return foldersMade;
  }
  std::vector<std::pair<std::string, std::string>> FilesCopied() const {
    std::lock_guard<std::mutex> lock(mutex);
    return filesCopied;
  }

  /// How often a path was looked at, so tests can hold the per-file work to its one look per
  /// path.
  struct LookCounts {
    int stat = 0;
  };
  LookCounts Looks() const {
    std::lock_guard<std::mutex> lock(mutex);
    return looks;
  }

  bool List(const std::string& folder, const std::string& pattern,
            std::vector<DirectoryEntry>& entries, std::string& reason) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto failing = unreadable.find(Key(folder));
      if (failing != unreadable.end()) {
        entries.clear();
        reason = failing->second;
        return false;
      }
      if (!IsFolder(Resolve(Key(folder)))) {
        entries.clear();
        reason = "No such file or directory";
        return false;
      }
    }
    entries = Find(folder, pattern);
    reason.clear();
    return true;
  }

  bool SetWriteTime(const std::string& path, uint32_t seconds) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = nodes.find(Resolve(Key(path)));
    if (found == nodes.end()) return false;
    found->second.time = seconds;
    return true;
  }

  /// Times are whole seconds of the clock, as the nanoseconds a real disk gives; the change
  /// time counts the node's changes.
  FileStat Stat(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++looks.stat;
    FileStat result;
    result.kind = KindOf(path);
    if (result.kind == FileKind::Missing) return result;
    result.timestamp = TimeOf(path);
    auto found = nodes.find(Resolve(Key(path)));
    if (found == nodes.end()) return result;  // the current folder
    if (result.kind == FileKind::File) result.size = found->second.content.size();
    result.writeTimeNs = static_cast<int64_t>(found->second.time) * 1000000000;
    result.changeTimeNs = found->second.changes;
    return result;
  }

  /// A file with `content` (its size is what Stat reports), stamped with the current time.
  void AddFileWithContent(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = Key(path);
    AddParents(key);
    nodes[key] = Node{false, now, 0, content};
  }

  bool MakeFolder(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = Resolve(Key(path));
    if (key.empty() || nodes.count(key) != 0 || !IsFolder(Parent(key))) return false;
    nodes[key] = Node{true, now, nextIdentity++, {}};
    foldersMade.push_back(path);
    return true;
  }

  bool Copy(const std::string& source, const std::string& destination) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto from = nodes.find(Resolve(Key(source)));
    const std::string to = Resolve(Key(destination));
    if (copiesFail || from == nodes.end() || from->second.folder || !IsFolder(Parent(to)) ||
        IsFolder(to)) {
      return false;
    }
    nodes[to] = Node{false, from->second.time, 0, from->second.content};
    filesCopied.emplace_back(source, destination);
    return true;
  }

  std::vector<DirectoryEntry> Find(const std::string& folder,
                                       const std::string& pattern) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (++findCalls > kMaxFindCalls) throw std::runtime_error("scan runs in circles");
    std::vector<DirectoryEntry> entries;
    const std::string key = Resolve(Key(folder));
    if (!IsFolder(key) || unreadable.count(Key(folder)) != 0) return entries;
    for (const auto& [path, node] : nodes) {
      if (Parent(path) == key && MatchesPattern(pattern, Name(path))) {
        const FileKind kind =
            node.special ? FileKind::Special : node.folder ? FileKind::Folder : FileKind::File;
        entries.push_back(DirectoryEntry{Name(path), node.folder, kind});
      }
    }
    for (const auto& [link, target] : links) {
      if (Resolve(Parent(link)) == key && MatchesPattern(pattern, Name(link))) {
        entries.push_back(DirectoryEntry{Name(link), true, FileKind::Folder});
      }
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) {
                return CompareNamesForListing(a.name, b.name);
              });
    return entries;
  }

  bool Delete(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = nodes.find(Resolve(Key(path)));
    if (found == nodes.end() || found->second.folder) return false;
    nodes.erase(found);
    return true;
  }

  bool ReadFile(const std::string& path, std::string& content) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = nodes.find(Resolve(Key(path)));
    if (found == nodes.end() || found->second.folder) return false;
    content = found->second.content;
    return true;
  }

  bool WriteFile(const std::string& path, const std::string& content) override {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = Resolve(Key(path));
    if (key.empty() || IsFolder(key) || !IsFolder(Parent(key))) return false;
    nodes[key] = Node{false, now, 0, content};
    return true;
  }

  /// Memory files have no streams.
  FILE* OpenStream(const std::string&, const char*) override { return nullptr; }

  const std::string& CurrentFolder() override { return RealDisk().CurrentFolder(); }
  std::string AbsolutePath(const std::string& path) override { return RealDisk().AbsolutePath(path); }
  bool PathsIgnoreCase() override { return RealDisk().PathsIgnoreCase(); }

  bool AppendFile(const std::string& path, const std::string& content) override {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = Resolve(Key(path));
    if (key.empty() || IsFolder(key) || !IsFolder(Parent(key))) return false;
    Node& node = nodes[key];
    node.content += content;
    node.time = now;
    return true;
  }

  bool Rename(const std::string& from, const std::string& to) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = nodes.find(Resolve(Key(from)));
    const std::string target = Resolve(Key(to));
    if (found == nodes.end() || found->second.folder || IsFolder(target) ||
        !IsFolder(Parent(target))) {
      return false;
    }
    Node moved = found->second;
    nodes.erase(found);
    nodes[target] = moved;
    return true;
  }

  /// Locks held in this memory disk stand for locks of other processes too: a second TryLock
  /// of the same path fails until the first lock is gone.
  using Disk::TryLock;
  std::unique_ptr<DiskLock> TryLock(const std::string& path, LockRefusal& refusal) override {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = Resolve(Key(path));
    refusal = LockRefusal::Failed;
    if (!IsFolder(Parent(key))) return nullptr;
    refusal = LockRefusal::Held;
    if (!lockedPaths.insert(key).second) return nullptr;
    refusal = LockRefusal::None;
    if (nodes.count(key) == 0) nodes[key] = Node{false, now, 0, {}};
    return std::make_unique<MemoryLock>(*this, key);
  }
  /// A memory disk refuses for one reason only.
  std::string LastFailure() override { return "refused by the memory disk"; }

  bool FolderIdentity(const std::string& folder, uint64_t& device, uint64_t& inode) override {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = Resolve(Key(folder));
    device = 7;
    if (key.empty()) {
      inode = 1;
      return true;
    }
    auto found = nodes.find(key);
    if (found == nodes.end() || !found->second.folder) return false;
    inode = found->second.identity;
    return true;
  }

 private:
  class MemoryLock final : public DiskLock {
   public:
    MemoryLock(MemoryDisk& disk, std::string key) : disk(disk), key(std::move(key)) {}
    ~MemoryLock() override {
      std::lock_guard<std::mutex> lock(disk.mutex);
      disk.lockedPaths.erase(key);
    }

   private:
    MemoryDisk& disk;
    std::string key;
  };

  struct Node {
    bool folder = false;
    uint32_t time = 0;
    uint64_t identity = 0;
    std::string content;
    bool special = false;
    int64_t changes = 0;
  };

  FileKind KindOf(const std::string& path) const {
    if (path.empty()) return FileKind::Missing;
    const std::string key = Resolve(Key(path));
    if (key.empty()) return FileKind::Folder;
    auto found = nodes.find(key);
    if (found == nodes.end()) return FileKind::Missing;
    if (found->second.special) return FileKind::Special;
    return found->second.folder ? FileKind::Folder : FileKind::File;
  }

  uint32_t TimeOf(const std::string& path) const {
    auto found = nodes.find(Resolve(Key(path)));
    return found == nodes.end() ? 0 : found->second.time;
  }

  uint32_t CurrentTime() {
    std::lock_guard<std::mutex> lock(mutex);
    return now;
  }

  // Paths are kept with "/" alone (either separator may come in, as the program joins its
  // paths with the native one) and without a trailing separator; "" is the current folder.
  static std::string Key(const std::string& path) {
    std::string key = path;
    std::replace(key.begin(), key.end(), '\\', '/');
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
  }
  static std::string Parent(const std::string& key) {
    const size_t separator = key.rfind('/');
    return separator == std::string::npos ? std::string() : key.substr(0, separator);
  }
  static std::string Name(const std::string& key) {
    const size_t separator = key.rfind('/');
    return separator == std::string::npos ? key : key.substr(separator + 1);
  }

  // Follows links in every leading part of the path, as the kernel would.
  std::string Resolve(const std::string& key) const {
    std::string resolved = key;
    for (int round = 0; round < 1000; ++round) {
      bool changed = false;
      for (const auto& [link, target] : links) {
        if (resolved == link) {
          resolved = target;
          changed = true;
        } else if (resolved.size() > link.size() && resolved.compare(0, link.size(), link) == 0 &&
                   resolved[link.size()] == '/') {
          resolved = target + resolved.substr(link.size());
          changed = true;
        }
      }
      if (!changed) return resolved;
    }
    return resolved;
  }

  bool IsFolder(const std::string& key) const {
    if (key.empty()) return true;
    auto found = nodes.find(key);
    return found != nodes.end() && found->second.folder;
  }

  void AddParents(const std::string& key) {
    for (std::string parent = Parent(key); !parent.empty(); parent = Parent(parent)) {
      if (nodes.count(parent) == 0) nodes[parent] = Node{true, now, nextIdentity++, {}};
    }
  }

  mutable std::mutex mutex;
  std::map<std::string, Node> nodes;
  std::map<std::string, std::string> links;
  std::map<std::string, std::string> unreadable;
  std::set<std::string> lockedPaths;
  std::vector<std::string> foldersMade;
  std::vector<std::pair<std::string, std::string>> filesCopied;
  uint32_t now = 1000;
  uint64_t nextIdentity = 2;
  int findCalls = 0;
  bool copiesFail = false;
  LookCounts looks;
};
