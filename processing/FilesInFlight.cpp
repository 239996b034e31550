#include "processing/FilesInFlight.h"

void FilesInFlight::Add(const std::string& source, const std::string& output) {
  std::lock_guard<std::mutex> lock(mutex);
  outputOf[source] = output;
}

void FilesInFlight::Remove(const std::string& source) {
  std::lock_guard<std::mutex> lock(mutex);
  outputOf.erase(source);
}

std::vector<std::pair<std::string, std::string>> FilesInFlight::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex);
  return {outputOf.begin(), outputOf.end()};
}
