// Helpers of the Win32 back-end's tests: fresh folders, whole files, and child processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace win32test {

/// A fresh folder below the system's temporary folder, removed with its contents afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// The folder with a trailing backslash, as folders are handed around.
  std::string Folder() const { return path_.string() + "\\"; }
  std::string Path(const std::string& relative) const { return (path_ / relative).string(); }
  void Write(const std::string& relative, const std::string& content) const;
  void MakeFolder(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);

/// Seconds since 1970 as a file time.
void SetWriteTime(const std::string& path, int64_t seconds);

struct ChildResult {
  bool started = false;
  bool timedOut = false;
  uint32_t exitCode = 0;
  std::string err;
};

/// Runs `program` with `arguments` in `workFolder`, standard input empty and standard error
/// collected; ended after two minutes.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workFolder);

/// This test program's own path.
std::string TestProgramPath();

}  // namespace win32test
