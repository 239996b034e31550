#include "system/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void Reset(int value) {
    Close();
    fd = value;
  }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int Get() const { return fd; }

 private:
  int fd = -1;
};

std::string Failure(const char* what, int number) { return std::string(what) + " (" + std::strerror(number) + ")"; }

int Reap(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The child ends or is killed by `deadline`: it closed its output, which it does as it ends.
int ReapBy(pid_t child, Clock::time_point deadline, bool& timedOut) {
  int status = 0;
  for (auto pause = std::chrono::microseconds(50);; pause = std::min(pause * 2, std::chrono::microseconds(5000))) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return 0;
    if (Clock::now() >= deadline) {
      timedOut = true;
      kill(child, SIGKILL);
      return Reap(child);
    }
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace

ChildOutcome RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<uint8_t>& input, std::chrono::milliseconds timeout) {
  ChildOutcome outcome;
  const Clock::time_point deadline = Clock::now() + timeout;
  int outputPipe[2];
  if (pipe2(outputPipe, O_CLOEXEC) != 0) {
    outcome.error = Failure("cannot make a pipe", errno);
    return outcome;
  }
  Descriptor outputRead(outputPipe[0]), outputWrite(outputPipe[1]);
  // A larger pipe: fewer turns between the two processes for a large output.
  fcntl(outputRead.Get(), F_SETPIPE_SZ, 1 << 20);
  // The input goes through a socket: a write to a child that has ended fails with EPIPE
  // (MSG_NOSIGNAL) instead of raising SIGPIPE in this process.
  Descriptor inputWrite, inputRead;
  if (!input.empty()) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      outcome.error = Failure("cannot make a socket pair", errno);
      return outcome;
    }
    inputWrite.Reset(pair[0]);
    inputRead.Reset(pair[1]);
    shutdown(inputWrite.Get(), SHUT_RD);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) {
    posix_spawn_file_actions_adddup2(&actions, inputRead.Get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, outputWrite.Get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Files this process opened without close-on-exec (by libraries) stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Signals start as a new program's do: none blocked (a worker thread may block some), none
  // ignored (this process may ignore SIGPIPE).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, number);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int started = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) {
    outcome.error = Failure(("cannot start " + program).c_str(), started);
    return outcome;
  }
  outputWrite.Close();
  inputRead.Close();

  bool timedOut = false;
  try {
    size_t written = 0;
    // Read in blocks and appended: the output grows without being cleared first.
    std::vector<uint8_t> block(size_t(1) << 20);
    if (!input.empty()) fcntl(inputWrite.Get(), F_SETFL, O_NONBLOCK);
    for (;;) {
      pollfd waits[2] = {{outputRead.Get(), POLLIN, 0}, {inputWrite.Get(), POLLOUT, 0}};
      const nfds_t count = inputWrite.Get() >= 0 ? 2 : 1;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        timedOut = true;
        break;
      }
      const int ready = poll(waits, count, int(std::min<long long>(left, 1 << 30)));
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      if (count == 2 && waits[1].revents != 0) {
        const ssize_t sent = send(inputWrite.Get(), input.data() + written, input.size() - written, MSG_NOSIGNAL);
        if (sent > 0) written += size_t(sent);
        // All given, or the child reads no more: it sees the end of its input.
        if (written == input.size() || (sent < 0 && errno != EAGAIN && errno != EINTR)) inputWrite.Close();
      }
      if (waits[0].revents != 0) {
        const ssize_t got = read(outputRead.Get(), block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the child closed its output
        outcome.output.insert(outcome.output.end(), block.data(), block.data() + got);
      }
    }
  } catch (...) {
    // No output held: the child must not stay behind, blocked on a pipe nobody reads.
    kill(child, SIGKILL);
    Reap(child);
    throw;
  }
  outputRead.Close();
  inputWrite.Close();
  int status = 0;
  if (timedOut) {
    kill(child, SIGKILL);
    Reap(child);
  } else {
    status = ReapBy(child, deadline, timedOut);
  }
  if (timedOut) {
    outcome.end = ChildOutcome::End::TimedOut;
    outcome.output.clear();
  } else if (WIFSIGNALED(status)) {
    outcome.end = ChildOutcome::End::Signalled;
    outcome.code = WTERMSIG(status);
  } else {
    outcome.end = ChildOutcome::End::Exited;
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return outcome;
}

std::string SignalText(int number) {
  const char* name = strsignal(number);
  return "signal " + std::to_string(number) + (name != nullptr ? std::string(", ") + name : std::string());
}
