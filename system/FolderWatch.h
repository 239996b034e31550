// Changes in folders as the operating system reports them (inotify, ReadDirectoryChangesW),
// settled into batches: a blocking wait, no polling while nothing changes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace sys {

/// What changed in one settled burst. A path stands once however often it changed, so every
/// way an editor saves (in place, truncated, a temporary renamed over, deleted and made
/// again) is one entry; whether it still exists is for the caller to look.
struct WatchBatch {
  /// Files written, made, renamed to or from, or deleted (absolute, native separators), in the
  /// order first seen.
  std::vector<std::string> files;
  /// Folders that appeared or went (now watched or no longer): their files are new or gone
  /// without an event each.
  std::vector<std::string> folders;
  /// Events were lost (the system's queue or this watch's limit overflowed): what is watched
  /// must be looked at again as a whole.
  bool overflow = false;
  /// Wake() ended the wait.
  bool woken = false;

  bool Empty() const { return files.empty() && folders.empty() && !overflow; }
  void AddFolder(const std::string& path) {
    for (const std::string& folder : folders) {
      if (folder == path) return;
    }
    folders.push_back(path);
  }
};

class FolderWatch {
 public:
  /// Null with `reason` when the system refuses a watch (no inotify instance left).
  static std::unique_ptr<FolderWatch> Open(std::string& reason);
  virtual ~FolderWatch() = default;

  /// Watches `folder` (absolute, existing) and, with `recursive`, every folder below it, also
  /// the ones made while watching. False with `reason` when the folder cannot be watched;
  /// a sub-folder that cannot be is left out.
  virtual bool Watch(const std::string& folder, bool recursive, std::string& reason) = 0;
  /// Folders watched now.
  virtual size_t FolderCount() const = 0;
  /// Blocks until something changes, Wake() is called or `timeoutMs` passes (negative: no
  /// limit); after the first change, gathers until `quietMs` pass without another (at most
  /// `longestSettleMs` in all, so a stream of changes still yields batches). An empty batch
  /// when the time ran out.
  virtual WatchBatch Wait(int timeoutMs, int quietMs, int longestSettleMs = 2000) = 0;
  /// Ends a Wait at once (or the next one). Safe from any thread and from a signal handler.
  virtual void Wake() = 0;
  /// More distinct paths than `limit` in one batch are dropped and reported as an overflow, so
  /// a flood of changes costs bounded memory (default 65536).
  virtual void LimitBatch(size_t limit) = 0;
};

}  // namespace sys
