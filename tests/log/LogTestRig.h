// A log wired to a temporary console and three log files in a fresh temporary folder, so a test
// can read back everything the log wrote as whole transcripts.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "log/Log.h"
#include "system/ThreadWork.h"
#include "TemporaryFile.h"

struct LogTranscript {
  std::string console;
  std::string main;
  std::string warnings;
  std::string errors;
};

inline std::string ReadWholeStream(FILE* stream) {
  fflush(stream);
  rewind(stream);
  std::string content;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), stream)) > 0) {
    content.append(chunk, got);
  }
  return content;
}

inline std::string ReadWholeFileAt(const std::filesystem::path& path) {
  FILE* file = fopen(path.string().c_str(), "rb");
  if (!file) {
    return "<missing>";
  }
  std::string content = ReadWholeStream(file);
  fclose(file);
  return content;
}

/// Runs `body` on a new thread whose log thread number is `number` (or left unset when null),
/// inside a work of its own, as a run's worker has.
inline void RunOnThread(const int* number, const std::function<void()>& body) {
  std::thread worker([&] {
    if (number) {
      RcLog::SetThreadNumber(number);
    }
    const sys::WorkScope work;
    body();
  });
  worker.join();
}

/// A fresh, empty folder below the temporary folder.
inline std::filesystem::path MakeFreshFolder() {
  std::random_device random;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("rc_log_tests_" + std::to_string(random()) + "_" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
}

/// Everything a rig on `folder` wrote to its console file and the three log files.
inline LogTranscript ReadTranscript(const std::filesystem::path& folder) {
  return {ReadWholeFileAt(folder / "console.txt"), ReadWholeFileAt(folder / "rc_log.log"),
          ReadWholeFileAt(folder / "rc_log_warnings.log"),
          ReadWholeFileAt(folder / "rc_log_errors.log")};
}

class LogTestRig {
 public:
  /// The files in a fresh folder of the rig's own, the console a temporary stream.
  LogTestRig() : LogTestRig(MakeFreshFolder(), true) {}

  /// The files and the console ("console.txt") in `sharedFolder`, which the rig leaves behind:
  /// a process that ends inside the rig leaves its transcript there for ReadTranscript.
  explicit LogTestRig(const std::filesystem::path& sharedFolder)
      : LogTestRig(sharedFolder, false) {}

  ~LogTestRig() {
    log.CloseLogFiles();
    if (console) {
      fclose(console);
    }
    if (ownsFolder_) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  }
  LogTestRig(const LogTestRig&) = delete;
  LogTestRig& operator=(const LogTestRig&) = delete;

  /// Opens the three files the way the compile run does; without `withMain` the main file stays
  /// closed, as with the option that turns it off.
  void OpenFiles(bool withMain = true) {
    FILE* mainFile = withMain ? fopen(MainPath().string().c_str(), "wb+") : nullptr;
    log.SetLogFiles(mainFile, fopen(WarningsPath().string().c_str(), "wb+"),
                    fopen(ErrorsPath().string().c_str(), "wb+"));
  }

  /// Closes the log files and reads back everything written so far.
  LogTranscript Finish() {
    log.CloseLogFiles();
    return {ReadWholeStream(console), ReadWholeFileAt(MainPath()), ReadWholeFileAt(WarningsPath()),
            ReadWholeFileAt(ErrorsPath())};
  }

  std::filesystem::path MainPath() const { return folder / "rc_log.log"; }
  std::filesystem::path WarningsPath() const { return folder / "rc_log_warnings.log"; }
  std::filesystem::path ErrorsPath() const { return folder / "rc_log_errors.log"; }

  std::filesystem::path folder;
  FILE* console = nullptr;
  // The constructing thread's work, where the log keeps the file it names (a run's converter
  // has one).
  sys::WorkScope work;
  RcLog log;

 private:
  LogTestRig(const std::filesystem::path& where, bool ownsFolder)
      : folder(where), ownsFolder_(ownsFolder) {
    console = ownsFolder ? OpenTemporaryFile() : fopen((folder / "console.txt").string().c_str(), "wb+");
    log.SetConsole(console);
  }

  bool ownsFolder_;
};

/// The block that opens each source file's run of warnings or errors.
inline std::string BlockHeader(const std::string& prefix, const std::string& sourceFile) {
  return prefix + "\r\n" + std::string(65, '-') + "\r\n\r\n" + prefix + sourceFile + "\r\n";
}
