// The crash handler on POSIX, in death tests: the child crashes, the parent reads the report.
// (Windows: Win32CrashHandlerTest.cpp.)
#ifndef _WIN32

#include "system/CrashHandler.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"

namespace {

void Fault() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) {
    return 0;
  }
  return Recurse(depth + 1) + frame[0];
}

// On a thread of its own, as in a worker: nothing there catches it.
void ThrowUncaught() {
  std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
}

// Writes beyond the limit then fail with EFBIG instead of ending the process.
void LimitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {};
  limit.rlim_cur = bytes;
  limit.rlim_max = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Several workers fault at once: one report, written whole by one of them.
void FaultOnManyThreads() {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&ready] {
      ++ready;
      while (ready.load() < 4) {
      }
      Fault();
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

class CrashHandlerDeathTest : public ::testing::Test {
 protected:
  // Run in the child of the death test: the report lands in the temporary folder.
  void EnterFolder() const {
    if (chdir(folder.Folder().c_str()) != 0) {
      std::_Exit(99);
    }
  }
  std::string Report(const std::string& name = "vivoz.dmp") const {
    return ReadFile(folder.Path(name));
  }
  TempFolder folder;
};

}  // namespace

TEST_F(CrashHandlerDeathTest, FaultWritesReportAndEndsBySignal) {
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler("vivoz");
        Fault();
      },
      ::testing::KilledBySignal(SIGSEGV), "Saved dump file to 'vivoz.dmp'");
  const std::string report = Report();
  EXPECT_NE(report.find("Crash report of vivoz\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Signal: 11 (SIGSEGV)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Fault address: 0x10\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nThread: "), std::string::npos) << report;
  const size_t backtrace = report.find("Backtrace:\n");
  ASSERT_NE(backtrace, std::string::npos) << report;
  // backtrace_symbols_fd lines: "<module>(<symbol>+<offset>)[<address>]".
  EXPECT_NE(report.find("system_tests(", backtrace), std::string::npos) << report;
  EXPECT_NE(report.find(")[0x", backtrace), std::string::npos) << report;
}

TEST_F(CrashHandlerDeathTest, StackOverflowIsCaughtOnTheAlternateStack) {
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler("vivoz");
        Recurse(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "Saved dump file to 'vivoz.dmp'");
  EXPECT_NE(Report().find("(SIGSEGV)"), std::string::npos);
}

TEST_F(CrashHandlerDeathTest, StackOverflowOnAPreparedWorkerIsReported) {
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler("vivoz");
        std::thread worker([] {
          CrashHandler::PrepareThread();
          Recurse(0);
        });
        worker.join();
      },
      ::testing::KilledBySignal(SIGSEGV), "Saved dump file to 'vivoz.dmp'");
  EXPECT_NE(Report().find("(SIGSEGV)"), std::string::npos);
}

TEST_F(CrashHandlerDeathTest, EverySignalIsReportedByName) {
  struct Case {
    int signal;
    const char* name;
  };
  const Case cases[] = {
      {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          EnterFolder();
          CrashHandler handler("vivoz");
          std::raise(c.signal);
        },
        ::testing::KilledBySignal(c.signal), "Saved dump file to 'vivoz.dmp'");
    const std::string report = Report();
    EXPECT_NE(report.find("Signal: " + std::to_string(c.signal) + " (" + c.name + ")\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Sent by process: "), std::string::npos) << report;
  }
}

TEST_F(CrashHandlerDeathTest, UncaughtExceptionEndsInTheHandler) {
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler("vivoz");
        ThrowUncaught();
      },
      ::testing::KilledBySignal(SIGABRT), "Saved dump file to 'vivoz.dmp'");
  EXPECT_NE(Report().find("(SIGABRT)"), std::string::npos);
}

TEST_F(CrashHandlerDeathTest, ThreadsFaultingTogetherLeaveOneWholeReport) {
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler("vivoz");
        FaultOnManyThreads();
      },
      ::testing::KilledBySignal(SIGSEGV), "Saved dump file to 'vivoz.dmp'");
  const std::string report = Report();
  EXPECT_EQ(report.rfind("Crash report of vivoz"), 0u) << report;
  EXPECT_NE(report.find("Fault address: 0x10\n"), std::string::npos) << report;
  EXPECT_NE(report.find(")[0x"), std::string::npos) << report;
}

TEST_F(CrashHandlerDeathTest, NamesOfTheReport) {
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler(nullptr);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "Saved dump file to 'Application.dmp'");
  EXPECT_NE(Report("Application.dmp").find("Crash report of Application\n"), std::string::npos);

  const std::string exact(127, 'n');
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler(exact.c_str());
        Fault();
      },
      ::testing::KilledBySignal(SIGSEGV), "Saved dump file");
  EXPECT_FALSE(Report(exact + ".dmp").empty());

  const std::string longer = std::string(127, 'l') + "cut";
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler(longer.c_str());
        Fault();
      },
      ::testing::KilledBySignal(SIGSEGV), "Saved dump file");
  EXPECT_FALSE(Report(std::string(127, 'l') + ".dmp").empty());
}

TEST_F(CrashHandlerDeathTest, OldReportIsReplaced) {
  folder.Write("vivoz.dmp", std::string(100000, 'x'));
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler("vivoz");
        Fault();
      },
      ::testing::KilledBySignal(SIGSEGV), "Saved dump file");
  const std::string report = Report();
  EXPECT_EQ(report.rfind("Crash report of vivoz", 0), 0u);
  EXPECT_EQ(report.find("xxxx"), std::string::npos);
  EXPECT_LT(report.size(), 100000u);
}

TEST_F(CrashHandlerDeathTest, ReportThatCannotBeCreatedStillEndsBySignal) {
  folder.MakeFolder("vivoz.dmp");
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler("vivoz");
        Fault();
      },
      ::testing::KilledBySignal(SIGSEGV),
      "Failed to create dump file 'vivoz.dmp' \\(error 21\\)");
}

TEST_F(CrashHandlerDeathTest, ReadOnlyWorkingFolderStillEndsBySignal) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind the superuser";
  }
  std::filesystem::permissions(folder.Folder(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler("vivoz");
        Fault();
      },
      ::testing::KilledBySignal(SIGSEGV),
      "Failed to create dump file 'vivoz.dmp' \\(error 13\\)");
}

TEST_F(CrashHandlerDeathTest, ReportThatCannotBeWrittenSaysSo) {
  EXPECT_EXIT(
      {
        EnterFolder();
        CrashHandler handler("vivoz");
        LimitFileSize(64);  // room for the message on standard error, not for the report
        Fault();
      },
      ::testing::KilledBySignal(SIGSEGV),
      "Failed to save dump file to 'vivoz.dmp' \\(error 27\\)");
}

#endif
