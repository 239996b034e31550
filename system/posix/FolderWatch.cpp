// inotify: one watch per folder (the kernel has no recursive watch), added for folders as they
// appear; an eventfd ends a wait from another thread or a signal handler.
#include "system/FolderWatch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace sys {

namespace {

constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                           IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                           IN_ONLYDIR | IN_EXCL_UNLINK;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsFolder(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(int events, int wake) : events(events), wake(wake) {}
  ~InotifyWatch() override {
    close(events);
    close(wake);
  }
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

  bool Watch(const std::string& folder, bool recursive, std::string& reason) override {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!AddTree(path, recursive, &reason)) return false;
    roots.push_back({path, recursive});
    return true;
  }

  size_t FolderCount() const override { return folders.size(); }

  void Wake() override {
    const uint64_t one = 1;
    ssize_t ignored = write(wake, &one, sizeof one);
    (void)ignored;
  }

  void LimitBatch(size_t limit) override { batchLimit = std::max<size_t>(limit, 1); }

  WatchBatch Wait(int timeoutMs, int quietMs, int longestSettleMs) override {
    WatchBatch batch;
    const int64_t start = NowMs();
    const int64_t deadline = timeoutMs < 0 ? INT64_MAX : start + timeoutMs;
    int64_t settleStart = -1;  // the first event of this batch
    lastEvent = -1;
    for (;;) {
      const int64_t now = NowMs();
      int64_t until = deadline;
      if (settleStart >= 0) {
        until = std::min(lastEvent + quietMs, settleStart + longestSettleMs);
      } else if (!pending.empty()) {
        until = std::min(until, OldestHeldBack() + longestSettleMs);
      }
      const int64_t waitMs = std::max<int64_t>(0, until - now);
      struct pollfd ends[2] = {{events, POLLIN, 0}, {wake, POLLIN, 0}};
      const int ready = poll(ends, 2, static_cast<int>(std::min<int64_t>(waitMs, INT32_MAX)));
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && (ends[1].revents & POLLIN) != 0) {
        uint64_t count = 0;
        ssize_t ignored = read(wake, &count, sizeof count);
        (void)ignored;
        batch.woken = true;
        Harvest(batch, NowMs(), longestSettleMs, true);
        return batch;
      }
      if (ready > 0 && (ends[0].revents & POLLIN) != 0 && ReadEvents(batch)) {
        if (settleStart < 0) settleStart = NowMs();
        lastEvent = NowMs();
        continue;
      }
      const int64_t after = NowMs();
      if (settleStart >= 0 &&
          (after >= lastEvent + quietMs || after >= settleStart + longestSettleMs)) {
        Harvest(batch, after, longestSettleMs, after >= settleStart + longestSettleMs);
        if (!batch.Empty()) return batch;
        settleStart = -1;  // only files still being written: they wait for their end
        continue;
      }
      if (settleStart < 0 && !pending.empty() && after >= OldestHeldBack() + longestSettleMs) {
        Harvest(batch, after, longestSettleMs, false);
        if (!batch.Empty()) return batch;
      }
      if (settleStart < 0 && after >= deadline) break;
    }
    return batch;
  }

 private:
  struct Folder {
    std::string path;
    bool recursive = false;
  };
  // A file seen changing; held back while a writer has it open (modified, not yet closed).
  struct Pending {
    std::string path;
    bool writing = false;
    int64_t lastSeen = 0;
  };

  // Adds watches on `path` and (recursive) the folders below it. A folder reached twice (a
  // link, a loop) has its watch already: the kernel hands back the same descriptor.
  // With `visited` (a walk over everything again, after lost events), folders known already
  // are walked too, each once.
  bool AddTree(const std::string& path, bool recursive, std::string* reason,
               std::unordered_set<int>* visited = nullptr) {
    const int descriptor = inotify_add_watch(events, path.c_str(), kMask);
    if (descriptor < 0) {
      if (reason != nullptr) {
        *reason = errno == ENOSPC ? "the system's limit of watched folders is reached "
                                    "(fs.inotify.max_user_watches)"
                                  : std::strerror(errno);
      }
      return false;
    }
    auto [found, added] = folders.try_emplace(descriptor, Folder{path, recursive});
    if (!added) {
      // Watched already under its first name; a moved folder's watch went with DropTree.
      const bool deeper = recursive && !found->second.recursive;
      found->second.recursive = found->second.recursive || recursive;
      if (!deeper && visited == nullptr) return true;
    }
    if (visited != nullptr && !visited->insert(descriptor).second) return true;
    if (!recursive) return true;
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return true;
    std::vector<std::string> children;
    while (const dirent* entry = readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      const std::string child = path + "/" + entry->d_name;
      if (entry->d_type == DT_DIR ||
          ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && IsFolder(child))) {
        children.push_back(child);
      }
    }
    closedir(folder);
    for (const std::string& child : children) AddTree(child, true, nullptr, visited);
    return true;
  }

  void DropTree(const std::string& path) {
    for (auto it = folders.begin(); it != folders.end();) {
      if (it->second.path == path || Below(it->second.path, path)) {
        inotify_rm_watch(events, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Note(const std::string& path, bool writing, bool ended, WatchBatch& batch) {
    if (overflowed) return;
    auto found = pendingIndex.find(path);
    if (found == pendingIndex.end()) {
      if (pending.size() >= batchLimit) {
        overflowed = true;
        batch.overflow = true;
        pending.clear();
        pendingIndex.clear();
        return;
      }
      found = pendingIndex.emplace(path, pending.size()).first;
      pending.push_back({path, false, 0});
    }
    Pending& entry = pending[found->second];
    if (writing) entry.writing = true;
    if (ended) entry.writing = false;
    entry.lastSeen = NowMs();
  }

  // Reads what the kernel has; true when anything of note came.
  bool ReadEvents(WatchBatch& batch) {
    alignas(inotify_event) char buffer[65536];
    bool any = false;
    for (;;) {
      const ssize_t got = read(events, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        any = Handle(*event, batch) || any;
      }
    }
    return any;
  }

  bool Handle(const inotify_event& event, WatchBatch& batch) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      overflowed = true;
      batch.overflow = true;
      pending.clear();
      pendingIndex.clear();
      return true;
    }
    auto found = folders.find(event.wd);
    if (found == folders.end()) return false;
    if ((event.mask & IN_IGNORED) != 0) {
      folders.erase(found);
      return false;
    }
    const Folder folder = found->second;
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
      // Only a watched root has no parent watch to tell it went.
      const bool root = std::any_of(roots.begin(), roots.end(),
                                    [&](const auto& r) { return r.first == folder.path; });
      if ((event.mask & IN_MOVE_SELF) != 0) DropTree(folder.path);
      if (root) batch.AddFolder(folder.path);
      return root;
    }
    if (event.len == 0) return false;
    const std::string path = folder.path + "/" + event.name;
    if ((event.mask & IN_ISDIR) != 0) {
      if (!folder.recursive) return false;
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        AddTree(path, true, nullptr);
      } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
        DropTree(path);
      } else {
        return false;
      }
      batch.AddFolder(path);
      return true;
    }
    const bool writing = (event.mask & (IN_MODIFY | IN_CREATE)) != 0;
    const bool ended = (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                      IN_DELETE)) != 0;
    Note(path, writing, ended, batch);
    return true;
  }

  int64_t OldestHeldBack() const {
    int64_t oldest = INT64_MAX;
    for (const Pending& entry : pending) oldest = std::min(oldest, entry.lastSeen);
    return oldest;
  }

  // Moves the files that are done into the batch; those a writer still has open stay (all go
  // with `all`, or once quiet for `longestMs`: a writer that never closes still gets seen).
  void Harvest(WatchBatch& batch, int64_t now, int longestMs, bool all) {
    std::vector<Pending> kept;
    for (Pending& entry : pending) {
      if (!entry.writing || all || now - entry.lastSeen >= longestMs) {
        batch.files.push_back(std::move(entry.path));
      } else {
        kept.push_back(std::move(entry));
      }
    }
    pending = std::move(kept);
    pendingIndex.clear();
    for (size_t i = 0; i < pending.size(); ++i) pendingIndex.emplace(pending[i].path, i);
    if (overflowed) {
      // Folders made while events were lost have no watch yet.
      std::unordered_set<int> visited;
      for (const auto& [path, recursive] : roots) AddTree(path, recursive, nullptr, &visited);
      batch.overflow = true;
      overflowed = false;
    }
  }

  int events;
  int wake;
  std::unordered_map<int, Folder> folders;
  std::vector<std::pair<std::string, bool>> roots;
  std::vector<Pending> pending;
  std::unordered_map<std::string, size_t> pendingIndex;
  size_t batchLimit = 65536;
  bool overflowed = false;
  int64_t lastEvent = -1;
};

}  // namespace

std::unique_ptr<FolderWatch> FolderWatch::Open(std::string& reason) {
  const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events < 0) {
    reason = errno == EMFILE ? "the system's limit of inotify instances is reached "
                               "(fs.inotify.max_user_instances)"
                             : std::strerror(errno);
    return nullptr;
  }
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    reason = std::strerror(errno);
    close(events);
    return nullptr;
  }
  return std::make_unique<InotifyWatch>(events, wake);
}

}  // namespace sys
