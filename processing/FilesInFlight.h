// The files being converted right now, on any thread, with their outputs: what a stop has to
// clean up and list.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class FilesInFlight {
 public:
  void Add(const std::string& source, const std::string& output);
  void Remove(const std::string& source);
  /// (source, output) pairs in source order.
  std::vector<std::pair<std::string, std::string>> Snapshot() const;

 private:
  mutable std::mutex mutex;
  std::map<std::string, std::string> outputOf;
};

/// Listed as in flight for its lifetime, on every way out (an exception from a converter too).
class FileInFlight {
 public:
  FileInFlight(FilesInFlight& files, const std::string& source, const std::string& output)
      : files(files), source(source) {
    files.Add(source, output);
  }
  ~FileInFlight() { files.Remove(source); }
  FileInFlight(const FileInFlight&) = delete;
  FileInFlight& operator=(const FileInFlight&) = delete;

 private:
  FilesInFlight& files;
  std::string source;
};
