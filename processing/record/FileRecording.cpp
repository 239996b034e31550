#include "processing/record/FileRecording.h"

#include "base/AsciiCase.h"

namespace {

// Keys that steer the run, not what an output is made from: a /refresh run must not make the
// next plain run convert everything again.
bool SteersTheRun(const char* key) {
  static const char* const kRunKeys[] = {"refresh", "explain", "record", "clean", "n"};
  for (const char* name : kRunKeys) {
    if (EqualNoCase(key, name)) return true;
  }
  return false;
}

}  // namespace

void FileRecording::KeyRead(const char* key, int priority, const std::string* value) {
  if (SteersTheRun(key)) return;
  std::lock_guard<std::mutex> lock(mutex);
  // A conversion reads a handful of keys: a scan beats hashing each name.
  for (const RecordedKey& kept : keys) {
    if (kept.priority == priority && EqualNoCase(kept.name, key)) return;
  }
  keys.push_back(RecordedKey{key, priority, value != nullptr, value != nullptr ? *value : ""});
}

void FileRecording::AddDependency(const char* usedFile) {
  if (usedFile == nullptr || *usedFile == '\0') return;
  std::lock_guard<std::mutex> lock(mutex);
  dependencies.emplace_back(usedFile);
}

void FileRecording::SetPresetName(const char* preset) {
  std::lock_guard<std::mutex> lock(mutex);
  presetName = preset != nullptr ? preset : "";
  presetNamed = true;
}

std::vector<RecordedKey> FileRecording::TakeKeys() {
  std::lock_guard<std::mutex> lock(mutex);
  return std::move(keys);
}

std::vector<std::string> FileRecording::TakeDependencies() {
  std::lock_guard<std::mutex> lock(mutex);
  return std::move(dependencies);
}


ObservedConfig::ObservedConfig(Config* config, IConfigReadObserver* observer) : config(config) {
  if (config == nullptr) return;
  previous = config->ReadObserver();
  config->SetReadObserver(observer);
}

ObservedConfig::~ObservedConfig() {
  if (config != nullptr) config->SetReadObserver(previous);
}
