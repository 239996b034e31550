// What one conversion reads, gathered while it runs: the settings keys with their values (as
// the per-file settings observe them), the files the converter reports, the preset it names.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "config/Config.h"
#include "config/IConfigReadObserver.h"
#include "processing/record/BuildRecord.h"

class FileRecording final : public IConfigReadObserver {
 public:
  FileRecording();
  ~FileRecording();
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

  /// Marks `recording` as converting while it lives: its converter may call from threads of its
  /// own, so only then are its lists locked.
  class Scope {
   public:
    explicit Scope(FileRecording* recording);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    FileRecording* recording;
  };

 private:
  /// Locked only while the conversion runs (the Scope): a converter may read its settings from
  /// threads of its own; before and after, only the file's own thread reads.
  std::unique_lock<std::mutex> LockWhileConverting();

  std::mutex mutex;
  std::atomic<bool> converting{false};
  // The keys in `keys[0, keyCount)`: the thread's list, lent to one recording at a time, whose
  // texts keep their room from file to file (most files of a run are up to date, and their
  // reads are dropped); a second recording alive on the thread has its own.
  std::vector<RecordedKey>* keys = nullptr;
  std::vector<RecordedKey> ownKeys;
  bool lent = false;
  size_t keyCount = 0;
  // `keys[0, reusable)` is a list of distinct keys (the last recording's on this thread, or
  // this one's as last taken) that the keys read so far began like.
  size_t reusable = 0;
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
