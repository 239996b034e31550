#include "common/PhysicalMemory.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A limit in bytes; false for "max", an empty or damaged text, or v1's "unlimited" (the largest
// multiple of the page size below 2^63, which no machine has).
bool ParseLimit(const std::string& text, uint64_t& bytes) {
  bytes = 0;
  size_t digits = 0;
  for (const char c : text) {
    if (c == '\n' || c == ' ') break;
    if (c < '0' || c > '9' || digits == 19) return false;
    bytes = bytes * 10 + static_cast<uint64_t>(c - '0');
    ++digits;
  }
  return digits > 0 && bytes > 0 && bytes < (uint64_t{1} << 62);
}

// "/a/b" -> "/a", "/a" -> "/", "/" -> "".
std::string Parent(const std::string& path) {
  if (path.empty() || path == "/") return {};
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

void Lower(uint64_t& smallest, const TextFileReader& read, const std::string& mount,
           std::string path, const char* name) {
  if (path.empty() || path[0] != '/') path = "/" + path;
  for (; !path.empty(); path = Parent(path)) {
    std::string text;
    uint64_t limit = 0;
    const std::string file = mount + (path == "/" ? std::string() : path) + "/" + name;
    if (read(file, text) && ParseLimit(text, limit) && (smallest == 0 || limit < smallest)) {
      smallest = limit;
    }
  }
}

}  // namespace

uint64_t CgroupMemoryLimit(const TextFileReader& read) {
  std::string cgroups;
  if (!read("/proc/self/cgroup", cgroups)) return 0;
  uint64_t smallest = 0;
  std::istringstream lines(cgroups);
  std::string line;
  while (std::getline(lines, line)) {
    // "<id>:<controllers>:<path>"; v2 is "0::<path>".
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      Lower(smallest, read, "/sys/fs/cgroup", path, "memory.max");
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ',')) {
      if (name == "memory") Lower(smallest, read, "/sys/fs/cgroup/memory", path, "memory.limit_in_bytes");
    }
  }
  return smallest;
}

uint64_t PhysicalMemoryBytes() {
#if defined(_WIN32)
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) != 0 ? status.ullTotalPhys : 0;
#else
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  uint64_t physical =
      pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
  const uint64_t limit = CgroupMemoryLimit([](const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
  });
  if (limit != 0 && (physical == 0 || limit < physical)) physical = limit;
  return physical;
#endif
}
