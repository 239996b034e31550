#include "system/HelperProcess.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

void LimitThisProcess(uint64_t bytes) {
  rlimit noCore{};
  setrlimit(RLIMIT_CORE, &noCore);
  // The limit counts what the process holds already (its libraries' data; under a sanitizer
  // its shadow memory): the allowance comes on top.
  unsigned long pages[6] = {};
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return;
  const bool read = std::fscanf(statm, "%lu %lu %lu %lu %lu %lu", &pages[0], &pages[1], &pages[2], &pages[3], &pages[4],
                                &pages[5]) == 6;
  std::fclose(statm);
  if (!read) return;
  const uint64_t current = uint64_t(pages[5]) * uint64_t(sysconf(_SC_PAGESIZE));
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = current + bytes;
  setrlimit(RLIMIT_DATA, &limit);
}

bool ReadStandardInput(std::vector<uint8_t>& bytes) {
  bytes.assign(size_t(1) << 16, 0);
  size_t received = 0;
  for (;;) {
    if (received == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = read(0, bytes.data() + received, bytes.size() - received);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    received += size_t(got);
  }
  bytes.resize(received);
  return true;
}

bool WriteStandardOutput(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(1, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += size_t(written);
  }
  return true;
}

void EndProcess(int code) { _exit(code); }

std::string FolderOfThisCode() {
  // Found once: the main program's name may be relative to the folder it started in.
  static const std::string folder = [] {
    Dl_info info{};
    std::string path;
    if (dladdr(reinterpret_cast<void*>(&FolderOfThisCode), &info) != 0 && info.dli_fname != nullptr) {
      if (char* resolved = realpath(info.dli_fname, nullptr)) {
        path = resolved;
        std::free(resolved);
      }
    }
    if (path.empty()) {
      char buffer[4096];
      const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
      if (length > 0) path.assign(buffer, size_t(length));
    }
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  }();
  return folder;
}
