#include "processing/record/FileRecording.h"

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
};

}  // namespace

FileRecording::FileRecording() {
  LentKeys& thread = ThreadScratch<LentKeys>();
  lent = !thread.lent;
  thread.lent = true;
  keys = lent ? &thread.keys : &ownKeys;
}

FileRecording::~FileRecording() {
  if (lent) ThreadScratch<LentKeys>().lent = false;
}

void FileRecording::KeyRead(const char* key, int priority, const std::string* value) {
  if (SteersTheRun(key)) return;
  const std::unique_lock<std::mutex> lock = LockWhileConverting();
  // A conversion reads a handful of keys: a scan beats hashing each name.
  for (size_t i = 0; i < keyCount; ++i) {
    const RecordedKey& kept = (*keys)[i];
    if (kept.priority == priority && EqualNoCase(kept.name, key)) return;
  }
  if (keyCount == keys->size()) keys->emplace_back();
  RecordedKey& kept = (*keys)[keyCount++];
  kept.name.assign(key);
  kept.priority = priority;
  kept.found = value != nullptr;
  if (value != nullptr) {
    kept.value.assign(*value);
  } else {
    kept.value.clear();
  }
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
  std::vector<RecordedKey> taken(keys->begin(), keys->begin() + static_cast<ptrdiff_t>(keyCount));
  keyCount = 0;
  return taken;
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
