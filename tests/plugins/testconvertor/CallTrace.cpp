#include "CallTrace.h"

#include <cstdio>
#include <functional>
#include <thread>

namespace testplugin {

void CallTrace::SetPath(const std::string& newPath) {
  if (newPath.empty()) return;
  std::lock_guard<std::mutex> lock(mutex);
  path = newPath;
  on = true;
}

void CallTrace::Write(const std::string& line) {
  const std::string text = line + " thread=" + ThreadId() + "\n";
  std::lock_guard<std::mutex> lock(mutex);
  if (path.empty()) return;
  // Opened per line so that the trace survives a crash of the process.
  FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

std::string CallTrace::ThreadId() {
  return std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000000007u);
}

}  // namespace testplugin
