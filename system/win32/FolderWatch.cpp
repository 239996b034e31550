// ReadDirectoryChangesW: one handle per watched folder (its sub-tree included when recursive,
// folders made later too), all completing on one I/O completion port, which Wake() posts to.
#include "system/FolderWatch.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "system/win32/SystemError.h"
#include "system/win32/WinApi.h"

namespace sys {

namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                          FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_ATTRIBUTES;
constexpr ULONG_PTR kWakeKey = 0;
// How often a file held back because a writer has it open is looked at again.
constexpr int64_t kHeldLookMs = 50;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path[folder.size()] == '\\' || path[folder.size()] == '/');
}

std::string Narrow(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, text, length, result.data(), size, nullptr, nullptr);
  }
  return result;
}

class DirectoryChangesWatch final : public FolderWatch {
 public:
  explicit DirectoryChangesWatch(HANDLE port) : port(port) {}
  ~DirectoryChangesWatch() override {
    for (auto& watched : roots) CancelIo(watched->handle);
    // The cancelled reads complete on the port before their buffers go.
    for (size_t open = roots.size(); open > 0;) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* overlapped = nullptr;
      GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, 200);
      if (overlapped == nullptr && key == kWakeKey && bytes == 0 && GetLastError() == WAIT_TIMEOUT) break;
      if (overlapped != nullptr) --open;
    }
    for (auto& watched : roots) CloseHandle(watched->handle);
    CloseHandle(port);
  }
  DirectoryChangesWatch(const DirectoryChangesWatch&) = delete;
  DirectoryChangesWatch& operator=(const DirectoryChangesWatch&) = delete;

  bool Watch(const std::string& folder, bool recursive, std::string& reason) override {
    std::string path = folder;
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    const HANDLE handle =
        CreateFileA(path.c_str(), FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      reason = win32::SystemErrorText(GetLastError());
      return false;
    }
    auto watched = std::make_unique<Root>();
    watched->path = path;
    watched->recursive = recursive;
    watched->handle = handle;
    const ULONG_PTR key = reinterpret_cast<ULONG_PTR>(watched.get());
    if (CreateIoCompletionPort(handle, port, key, 0) == nullptr || !Arm(*watched)) {
      reason = win32::SystemErrorText(GetLastError());
      CloseHandle(handle);
      return false;
    }
    knownFolders.insert(path);
    if (recursive) CountTree(path);
    roots.push_back(std::move(watched));
    return true;
  }

  size_t FolderCount() const override { return knownFolders.size(); }

  void Wake() override { PostQueuedCompletionStatus(port, 0, kWakeKey, nullptr); }

  void LimitBatch(size_t limit) override { batchLimit = std::max<size_t>(limit, 1); }

  WatchBatch Wait(int timeoutMs, int quietMs, int longestSettleMs) override {
    WatchBatch batch;
    const int64_t start = NowMs();
    const int64_t deadline = timeoutMs < 0 ? INT64_MAX : start + timeoutMs;
    int64_t settleStart = -1;
    int64_t lastEvent = -1;
    for (;;) {
      const int64_t now = NowMs();
      int64_t until =
          settleStart >= 0 ? std::min(lastEvent + quietMs, settleStart + longestSettleMs)
                           : deadline;
      // Closing a file is no change the system tells: a file held back is looked at again.
      if (settleStart < 0 && !pending.empty()) until = std::min(until, now + kHeldLookMs);
      const int64_t waitMs = std::max<int64_t>(0, until - now);
      const DWORD wait = until == INT64_MAX ? INFINITE
                                            : static_cast<DWORD>(std::min<int64_t>(waitMs, 0x7fffffff));
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* overlapped = nullptr;
      const BOOL got = GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, wait);
      if (got && key == kWakeKey && overlapped == nullptr) {
        batch.woken = true;
        Harvest(batch, NowMs(), longestSettleMs, true);
        return batch;
      }
      if (overlapped != nullptr) {
        Root& watched = *reinterpret_cast<Root*>(key);
        const DWORD error = got ? ERROR_SUCCESS : GetLastError();
        if (Read(watched, bytes, error, batch)) {
          if (settleStart < 0) settleStart = NowMs();
          lastEvent = NowMs();
        }
        continue;
      }
      const int64_t after = NowMs();
      if (settleStart >= 0) {
        if (after >= lastEvent + quietMs || after >= settleStart + longestSettleMs) {
          Harvest(batch, after, longestSettleMs, after >= settleStart + longestSettleMs);
          if (!batch.Empty()) return batch;
          settleStart = -1;
        }
        continue;
      }
      if (!pending.empty()) {
        Harvest(batch, after, longestSettleMs, false);
        if (!batch.Empty()) return batch;
      }
      if (after >= deadline) break;
    }
    return batch;
  }

 private:
  struct Root {
    std::string path;
    bool recursive = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    alignas(DWORD) char buffer[64 * 1024];
  };

  bool Arm(Root& watched) {
    std::memset(&watched.overlapped, 0, sizeof watched.overlapped);
    return ReadDirectoryChangesW(watched.handle, watched.buffer, sizeof watched.buffer,
                                 watched.recursive ? TRUE : FALSE, kFilter, nullptr,
                                 &watched.overlapped, nullptr) != 0;
  }

  void CountTree(const std::string& path) {
    WIN32_FIND_DATAA data{};
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> children;
    do {
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
      if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
      // A junction is not entered: the system's recursive watch does not follow it either.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
      children.push_back(path + "\\" + data.cFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    for (const std::string& child : children) {
      if (knownFolders.insert(child).second) CountTree(child);
    }
  }

  void ForgetTree(const std::string& path) {
    for (auto it = knownFolders.begin(); it != knownFolders.end();) {
      if (*it == path || Below(*it, path)) {
        it = knownFolders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Note(const std::string& path, WatchBatch& batch) {
    if (overflowed) return;
    auto found = seen.find(path);
    if (found != seen.end()) {
      pending[found->second].lastSeen = NowMs();
      return;
    }
    if (pending.size() >= batchLimit) {
      overflowed = true;
      batch.overflow = true;
      pending.clear();
      seen.clear();
      return;
    }
    seen.emplace(path, pending.size());
    pending.push_back({path, NowMs()});
  }

  // Another process has the file open for writing: opening it for reading while sharing only
  // reading fails then.
  static bool OpenForWriting(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
  }

  // One completed read of `watched`; true when anything of note came. Re-arms the read.
  bool Read(Root& watched, DWORD bytes, DWORD error, WatchBatch& batch) {
    bool any = false;
    if (error == ERROR_OPERATION_ABORTED) return false;
    if (error != ERROR_SUCCESS || bytes == 0) {
      // The system's buffer ran over (or the read failed): the changes are lost.
      overflowed = true;
      batch.overflow = true;
      pending.clear();
      seen.clear();
      any = true;
    } else {
      for (DWORD at = 0;;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(watched.buffer + at);
        const std::string path =
            watched.path + "\\" +
            Narrow(info->FileName, static_cast<int>(info->FileNameLength / sizeof(wchar_t)));
        any = Handle(watched, info->Action, path, batch) || any;
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
      }
    }
    if (!Arm(watched)) {
      // The folder itself went: say so, as a removed root.
      batch.AddFolder(watched.path);
      ForgetTree(watched.path);
      any = true;
    }
    return any;
  }

  bool Handle(const Root& watched, DWORD action, const std::string& path, WatchBatch& batch) {
    const bool gone = action == FILE_ACTION_REMOVED || action == FILE_ACTION_RENAMED_OLD_NAME;
    if (gone && knownFolders.count(path) != 0) {
      ForgetTree(path);
      batch.AddFolder(path);
      return true;
    }
    if (!gone && watched.recursive && IsFolder(path)) {
      if (action == FILE_ACTION_MODIFIED) return false;  // a folder's own times
      if (knownFolders.insert(path).second) {
        CountTree(path);
        batch.AddFolder(path);
      }
      return true;
    }
    if (!watched.recursive && path.find('\\', watched.path.size() + 1) != std::string::npos) {
      return false;
    }
    // A folder moved out of the tree may still be reported under its old name (Wine does):
    // such a path names nothing here any more.
    const std::string parent = path.substr(0, path.find_last_of('\\'));
    if (watched.recursive && knownFolders.count(parent) == 0 && !IsFolder(parent)) return false;
    Note(path, batch);
    return true;
  }

  // Moves the files that are done into the batch; one a writer still has open stays (all go
  // with `all`, or once quiet for `longestMs`: a writer that never closes still gets seen).
  void Harvest(WatchBatch& batch, int64_t now, int longestMs, bool all) {
    std::vector<Pending> kept;
    for (Pending& entry : pending) {
      if (!all && now - entry.lastSeen < longestMs && OpenForWriting(entry.path)) {
        kept.push_back(std::move(entry));
      } else {
        batch.files.push_back(std::move(entry.path));
      }
    }
    pending = std::move(kept);
    seen.clear();
    for (size_t i = 0; i < pending.size(); ++i) seen.emplace(pending[i].path, i);
    if (overflowed) {
      batch.overflow = true;
      overflowed = false;
      for (const auto& watched : roots) {
        if (watched->recursive) CountTree(watched->path);
      }
    }
  }

  HANDLE port;
  std::vector<std::unique_ptr<Root>> roots;
  std::set<std::string> knownFolders;
  struct Pending {
    std::string path;
    int64_t lastSeen = 0;
  };
  std::vector<Pending> pending;
  std::unordered_map<std::string, size_t> seen;  // path -> its place in `pending`
  size_t batchLimit = 65536;
  bool overflowed = false;
};

}  // namespace

std::unique_ptr<FolderWatch> FolderWatch::Open(std::string& reason) {
  const HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (port == nullptr) {
    reason = win32::SystemErrorText(GetLastError());
    return nullptr;
  }
  return std::make_unique<DirectoryChangesWatch>(port);
}

}  // namespace sys
