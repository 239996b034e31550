// What one conversion reads, gathered while it runs: the settings keys with their values (as
// the per-file settings observe them), the files the converter reports, the preset it names.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "config/Config.h"
#include "config/IConfigReadObserver.h"
#include "processing/record/BuildRecord.h"

class FileRecording final : public IConfigReadObserver {
 public:
  FileRecording() = default;
  FileRecording(const FileRecording&) = delete;
  FileRecording& operator=(const FileRecording&) = delete;

  void KeyRead(const char* key, int priority, const std::string* value) override;
  /// Called through the compiler services while the converter runs on this thread.
  void AddDependency(const char* usedFile);
  void SetPresetName(const char* preset);

  /// Takes what was gathered (keys in the order first read, files in the order reported).
  std::vector<RecordedKey> TakeKeys();
  std::vector<std::string> TakeDependencies();
  bool PresetNamed() const { return presetNamed; }
  const std::string& PresetName() const { return presetName; }

 private:
  std::mutex mutex;  // a converter may read its settings from threads of its own
  std::vector<RecordedKey> keys;
  std::vector<std::string> dependencies;
  std::string presetName;
  bool presetNamed = false;
};

/// Observes the reads of `config` while it lives, then puts the earlier observer back.
class ObservedConfig {
 public:
  ObservedConfig(Config* config, IConfigReadObserver* observer);
  ~ObservedConfig();
  ObservedConfig(const ObservedConfig&) = delete;
  ObservedConfig& operator=(const ObservedConfig&) = delete;

 private:
  Config* config;
  IConfigReadObserver* previous = nullptr;
};
