// The helper's way of running: every end of the child is told apart, the wait is bounded, and
// input and output cross whole in both directions at once.
#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>

#include "system/ChildProcess.h"

using namespace std::chrono_literals;

TEST(ChildProcess, InputAndOutputCrossWholeAtOnce) {
  // More than both pipes hold: the child writes while its input is still arriving.
  std::vector<uint8_t> input(12 << 20);
  for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i * 7 + i / 4093);
  const ChildOutcome outcome = RunChildProcess("/bin/cat", {}, input, 60s);
  ASSERT_EQ(outcome.end, ChildOutcome::End::Exited) << outcome.error;
  EXPECT_EQ(outcome.code, 0);
  EXPECT_TRUE(outcome.output == input);
}

TEST(ChildProcess, EveryEndIsToldApart) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    ChildOutcome::End end;
    int code;
  };
  const Case cases[] = {
      {"exit status", "/bin/sh", {"-c", "printf out; exit 3"}, ChildOutcome::End::Exited, 3},
      {"signal", "/bin/sh", {"-c", "kill -SEGV $$"}, ChildOutcome::End::Signalled, SIGSEGV},
      {"no such program", "/nonexistent/rc-mesh-import", {}, ChildOutcome::End::NotStarted, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOutcome outcome = RunChildProcess(c.program, c.arguments, {}, 60s);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.code, c.code);
    if (c.end == ChildOutcome::End::NotStarted) {
      EXPECT_NE(outcome.error.find("/nonexistent/rc-mesh-import"), std::string::npos);
    }
    if (c.code == 3) {
      EXPECT_EQ(std::string(outcome.output.begin(), outcome.output.end()), "out");
    }
  }
  EXPECT_EQ(SignalText(SIGSEGV).rfind("signal 11, ", 0), 0u);
}

// A child starts with the signals of a new program: none ignored (this process may ignore
// SIGPIPE, so a helper writing to a reader that went away would hang on instead of ending), none
// blocked (as a worker thread may block some).
TEST(ChildProcess, SignalsAsANewProgramHasThem) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  const ChildOutcome outcome = RunChildProcess("/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}, {}, 60s);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  std::signal(SIGPIPE, previous);
  ASSERT_EQ(outcome.end, ChildOutcome::End::Exited);
  const std::string text(outcome.output.begin(), outcome.output.end());
  const size_t blockedAt = text.find("SigBlk:"), ignoredAt = text.find("SigIgn:");
  ASSERT_NE(blockedAt, std::string::npos) << text;
  ASSERT_NE(ignoredAt, std::string::npos) << text;
  EXPECT_EQ(std::stoull(text.substr(blockedAt + 7), nullptr, 16), 0u) << text;
  EXPECT_EQ(std::stoull(text.substr(ignoredAt + 7), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << text;
}

TEST(ChildProcess, AChildThatDoesNotEndIsKilledAtTheTimeout) {
  for (const char* script : {"sleep 30", "exec 1>&-; sleep 30"}) {  // with its output open, and closed
    SCOPED_TRACE(script);
    const auto start = std::chrono::steady_clock::now();
    const ChildOutcome outcome = RunChildProcess("/bin/sh", {"-c", script}, {}, 300ms);
    EXPECT_EQ(outcome.end, ChildOutcome::End::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}
