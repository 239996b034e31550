#include "IsolatedImport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "ModelFileSystem.h"
#include "ModelImport.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RC_SANITIZED 1
#endif
#endif

namespace {

// The importer's own buffers, whatever the model's size (its readers hold blocks of up to
// 16 MB); a sanitizer's allocator keeps freed memory in quarantine and pads every block.
#ifdef RC_SANITIZED
constexpr uint64_t kImporterSlackBytes = uint64_t{2048} << 20;
#else
constexpr uint64_t kImporterSlackBytes = uint64_t{64} << 20;
#endif

void (*childHook)() = nullptr;

void LimitMemory(uint64_t bytes) {
  // The data segment the child starts with is the parent's (copied on write): the limit is what
  // it may add to it. (Under AddressSanitizer an allocation beyond it ends the child with the
  // sanitizer's report instead of std::bad_alloc; the model fails all the same.)
  bytes += kImporterSlackBytes;
  unsigned long pages[7] = {};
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

std::string SignalName(int number) {
  const char* name = strsignal(number);
  return "signal " + std::to_string(number) + (name != nullptr ? std::string(", ") + name : std::string());
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) _exit(4);
    done += size_t(written);
  }
}

[[noreturn]] void RunChild(int fd, const std::function<ImportOutcome()>& work, uint64_t memoryLimitBytes) {
  if (childHook != nullptr) childHook();
  // The child must not run the program's handlers: no crash report of the run for the
  // importer's fault, no cleanup of the run's temporaries on a stop. No core file either.
  for (int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGINT, SIGTERM, SIGPIPE}) std::signal(number, SIG_DFL);
  rlimit noCore{};
  setrlimit(RLIMIT_CORE, &noCore);
  LimitMemory(memoryLimitBytes);
  ImportOutcome outcome;
  try {
    outcome = work();
  } catch (const std::bad_alloc&) {
    outcome = ImportOutcome();
    outcome.error = "importing the model needs more memory than its estimate within the converter's budget (key memory)";
  } catch (const std::exception& failure) {
    outcome = ImportOutcome();
    outcome.error = std::string("cannot import the model: ") + failure.what();
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = EncodeOutcome(outcome);
  } catch (const std::bad_alloc&) {
    _exit(3);
  }
  WriteAll(fd, bytes);
  close(fd);
  // No destructors, no atexit handlers, no flush of the stdio buffers copied from the run.
  _exit(0);
}

ImportOutcome Failure(std::string reason) {
  ImportOutcome outcome;
  outcome.error = std::move(reason);
  return outcome;
}

ImportOutcome RunIsolated(const std::function<ImportOutcome()>& work, uint64_t memoryLimitBytes) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Failure(std::string("cannot start the import (") + std::strerror(errno) + ")");
  const pid_t child = fork();
  if (child < 0) {
    const int failure = errno;
    close(fds[0]);
    close(fds[1]);
    return Failure(std::string("cannot start the import (") + std::strerror(failure) + ")");
  }
  if (child == 0) {
    close(fds[0]);
    RunChild(fds[1], work, memoryLimitBytes);
  }
  close(fds[1]);
  auto reap = [child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };
  std::vector<uint8_t> bytes;
  try {
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t count = read(fds[0], buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + count);
    }
  } catch (...) {
    // Out of memory here (the compiler retries the file): the child must not stay behind,
    // blocked on a pipe nobody reads.
    close(fds[0]);
    kill(child, SIGKILL);
    reap();
    throw;
  }
  close(fds[0]);
  const int status = reap();
  if (WIFSIGNALED(status)) {
    return Failure("the importer failed on the model and ended (" + SignalName(WTERMSIG(status)) +
                   "); the file is malformed, or importing it needs more memory than its estimate (key memory)");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Failure("the importer ended without a result (status " + std::to_string(WEXITSTATUS(status)) +
                   "); importing the model may need more memory than its estimate (key memory)");
  }
  ImportOutcome outcome;
  if (!DecodeOutcome(bytes, outcome)) return Failure("the importer's result did not arrive whole");
  return outcome;
}

ImportOutcome Import(ModelFileSystem& files, const std::string& path) {
  ImportOutcome outcome;
  outcome.ok = ImportModel(files, path, outcome.model, outcome.error);
  outcome.filesRead = files.FilesRead();
  outcome.bytesRead = files.BytesRead();
  if (!outcome.ok) outcome.model = MeshModel();
  return outcome;
}

}  // namespace

void SetImportChildHook(void (*hook)()) { childHook = hook; }

ImportOutcome ImportModelIsolated(const std::string& path, uint64_t allowanceBytes, uint64_t memoryLimitBytes) {
  return RunIsolated(
      [&] {
        ModelFileSystem files(allowanceBytes);
        return Import(files, path);
      },
      memoryLimitBytes);
}

ImportOutcome ImportModelBytesIsolated(const std::string& name, const uint8_t* data, size_t size, uint64_t memoryLimitBytes) {
  return RunIsolated(
      [&] {
        ModelFileSystem files(name, data, size);
        return Import(files, name);
      },
      memoryLimitBytes);
}
