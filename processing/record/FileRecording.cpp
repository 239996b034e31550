#include "processing/record/FileRecording.h"

#include <cstring>

#include "base/AsciiCase.h"
#include "base/ThreadScratch.h"

namespace {

// Keys that steer the run, not what an output is made from: a /refresh run must not make the
// next plain run convert everything again.
bool SteersTheRun(const char* key) {
  // Asked for every read of every file: most keys are told apart by their first letter.
  switch (key[0] | 0x20) {
    case 'r':
      return EqualNoCase(key, "refresh") || EqualNoCase(key, "record");
    case 'e':
      return EqualNoCase(key, "explain");
    case 'c':
      return EqualNoCase(key, "clean");
    case 'n':
      return key[1] == '\0';
    default:
      return false;
  }
}

struct LentKeys {
  std::vector<RecordedKey> keys;
  bool lent = false;
  size_t listed = 0;  // the list the last recording left in `keys[0, listed)`
};

void Keep(RecordedKey& kept, const std::string* value) {
  kept.found = value != nullptr;
  if (value != nullptr) {
    kept.value.assign(*value);
  } else {
    kept.value.clear();
  }
}

}  // namespace

FileRecording::FileRecording() {
  LentKeys& thread = ThreadScratch<LentKeys>();
  lent = !thread.lent;
  thread.lent = true;
  keys = lent ? &thread.keys : &ownKeys;
  reusable = lent ? thread.listed : 0;
}

FileRecording::~FileRecording() {
  if (!lent) return;
  LentKeys& thread = ThreadScratch<LentKeys>();
  thread.lent = false;
  thread.listed = keyCount != 0 ? keyCount : reusable;
}

void FileRecording::KeyRead(const char* key, int priority, const std::string* value) {
  if (SteersTheRun(key)) return;
  const std::unique_lock<std::mutex> lock = LockWhileConverting();
  const size_t length = std::strlen(key);
  // The files of a list read the same keys in the same order. While this file's keys so far are
  // the last file's, a read the same as the last file's next one is new here as it was there.
  if (keyCount < reusable) {
    RecordedKey& kept = (*keys)[keyCount];
    if (kept.priority == priority && kept.name.size() == length &&
        std::memcmp(kept.name.data(), key, length) == 0) {
      ++keyCount;
      Keep(kept, value);
      return;
    }
    reusable = 0;
  }
  // A conversion reads a handful of keys: a scan beats hashing each name.
  const std::string_view name(key, length);
  for (size_t i = 0; i < keyCount; ++i) {
    const RecordedKey& kept = (*keys)[i];
    if (kept.priority == priority && EqualNoCase(kept.name, name)) return;
  }
  if (keyCount == keys->size()) keys->emplace_back();
  RecordedKey& kept = (*keys)[keyCount++];
  kept.name.assign(name);
  kept.priority = priority;
  Keep(kept, value);
}

void FileRecording::AddDependency(const char* usedFile) {
  if (usedFile == nullptr || *usedFile == '\0') return;
  const std::unique_lock<std::mutex> lock = LockWhileConverting();
  dependencies.emplace_back(usedFile);
}

void FileRecording::SetPresetName(const char* preset) {
  const std::unique_lock<std::mutex> lock = LockWhileConverting();
  presetName = preset != nullptr ? preset : "";
  presetNamed = true;
}

std::vector<RecordedKey> FileRecording::TakeKeys() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<RecordedKey> list(keys->begin(), keys->begin() + static_cast<ptrdiff_t>(keyCount));
  // Copied out: the list stays in place for the reads that follow and the next recording.
  reusable = keyCount;
  keyCount = 0;
  return list;
}

std::vector<std::string> FileRecording::TakeDependencies() {
  std::lock_guard<std::mutex> lock(mutex);
  return std::move(dependencies);
}

std::unique_lock<std::mutex> FileRecording::LockWhileConverting() {
  std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
  if (converting.load(std::memory_order_acquire)) lock.lock();
  return lock;
}

FileRecording::Scope::Scope(FileRecording* recording) : recording(recording) {
  if (recording != nullptr) recording->converting.store(true, std::memory_order_release);
}

FileRecording::Scope::~Scope() {
  if (recording != nullptr) {
    // Whatever a converter's own threads still hold is given up before the lock is dropped.
    const std::lock_guard<std::mutex> lock(recording->mutex);
    recording->converting.store(false, std::memory_order_release);
  }
}

ObservedConfig::ObservedConfig(Config* config, IConfigReadObserver* observer) : config(config) {
  if (config == nullptr) return;
  previous = config->ReadObserver();
  config->SetReadObserver(observer);
}

ObservedConfig::~ObservedConfig() {
  if (config != nullptr) config->SetReadObserver(previous);
}
