#include "log/LogFolderLock.h"

#include <map>
#include <memory>
#include <mutex>

#include "system/FileLock.h"

namespace {

constexpr const char* kLockName = "rc.ini";

// Held until the process ends, when the system drops them, so the files written last (the
// statistics, the closing lines) are covered too.
std::mutex mutex;
std::map<std::string, std::unique_ptr<sys::FileLock>> locks;

}  // namespace

void UnlockLogFolders() {
  std::lock_guard<std::mutex> guard(mutex);
  locks.clear();
}

void LockLogFolder(IRCLog& log, const std::string& folder) {
  std::lock_guard<std::mutex> guard(mutex);
  if (locks.count(folder) != 0) return;

  auto lock = std::make_unique<sys::FileLock>();
  const std::string path = folder + kLockName;
  std::string reason;
  bool missing = false;
  sys::FileLock::Result result = lock->Acquire(path, false, reason, missing);
  if (result == sys::FileLock::Result::Busy) {
    log.Log("Another run of rc is using the log files in %s; waiting for it to end",
            folder.empty() ? "." : folder.c_str());
    result = lock->Acquire(path, true, reason, missing);
  }
  if (result != sys::FileLock::Result::Locked) {
    if (missing) return;
    log.Log("Cannot lock %s (%s); another run may share the log files", path.c_str(),
            reason.c_str());
    return;
  }
  locks.emplace(folder, std::move(lock));
}
