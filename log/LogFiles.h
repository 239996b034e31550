// The run's three log files: rc_log.log (every line), rc_log_warnings.log and rc_log_errors.log
// (the warnings and the errors, in a header block per source file), and their write failures,
// each file's said once. Not locked: the log calls it under its line lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class LogFiles {
 public:
  enum Which { kMain = 0, kWarnings = 1, kErrors = 2 };

  LogFiles() = default;
  ~LogFiles() { CloseInOrder(); }
  LogFiles(const LogFiles&) = delete;
  LogFiles& operator=(const LogFiles&) = delete;

  /// Hands over open files (any may be null), closing those they replace; every block starts
  /// with a header again.
  void Set(FILE* main, FILE* warnings, FILE* errors);
  /// Names of the files, for the line that says a write failed.
  void SetNames(const std::string& main, const std::string& warnings, const std::string& errors);
  bool Has(Which which) const { return files[which] != nullptr; }

  /// Appends `size` bytes to one file; `flush` writes them out now.
  void Write(Which which, const char* data, size_t size, bool flush);
  void Flush(Which which);
  /// One warning or error line (`which`), under a header naming `file` whenever the block
  /// `blockId` is not the one the file's last line belonged to.
  void WriteBlockLine(Which which, uint64_t blockId, const std::string& file, const char* prefix,
                      const char* text);
  /// Whole blocks that carry their own headers (a worker's finished files), written out at
  /// once; the next line written alone gets a header again.
  void WriteBlocks(Which which, const std::string& blocks);
  /// The header of a block: the thread's prefix, a rule of 65 dashes, then the source file.
  static void AppendHeader(std::string& to, const char* prefix, const std::string& file);

  /// Closes the main, errors and warnings files, in that order.
  void CloseInOrder();
  /// Whether a write failure was noted since the last TakeFailureLines (every line asks).
  bool HasFailures() const { return pending; }
  /// The write failures noted since the last call, as console lines, each file's once ever.
  std::string TakeFailureLines();
  /// Forgets the failures noted so far (a quiet log says nothing of them).
  void ForgetFailures() { pending = false; }

 private:
  void Check(Which which);

  FILE* files[3] = {};
  std::string names[3];
  bool reported[3] = {};
  int errors[3] = {};
  bool pending = false;
  // The block each file's last line belonged to (0: none yet, a header is due).
  uint64_t lastBlock[3] = {};
};
