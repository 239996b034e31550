// Another program run to its end with a bound on the wait: what it writes to its standard
// output collected, bytes given to its standard input, killed when it takes too long.
// posix_spawn, not fork: a multithreaded process copied by fork may hold another thread's lock
// (the allocator's) in the copy, and a large one takes long to copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct ChildOutcome {
  enum class End { Exited, Signalled, TimedOut, NotStarted };
  End end = End::NotStarted;
  int code = 0;                 // the exit status (Exited) or the signal (Signalled)
  std::string error;            // NotStarted: why
  std::vector<uint8_t> output;  // what it wrote to its standard output
};

/// Runs `program` with `arguments` (the program's name comes first by itself) and `input` on
/// its standard input (/dev/null where empty); its standard error is dropped and it inherits
/// no other file of this process. Waits until it ends, or `timeout` has passed: then it is
/// killed. Throws std::bad_alloc when its output cannot be held (the child is killed first).
ChildOutcome RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<uint8_t>& input, std::chrono::milliseconds timeout);

/// The text of signal `number` ("signal 11, Segmentation fault").
std::string SignalText(int number);
