// A converter that crashes: the process leaves vivoz.dmp in its working folder and ends the way
// a crash ends a process on the platform (by the signal on POSIX, with the exception's code as
// its status on Windows, where the dump is a minidump).
#include <csignal>
#include <cstdint>

#include "E2eTest.h"
#include "Minidump.h"

namespace {

// The code the crash handler raises for an abort, so an escaping exception gets its dump.
constexpr uint32_t kAbortException = 0xE0000ABDu;
constexpr uint32_t kAccessViolation = 0xC0000005u;

struct CrashEnd {
  int signal;               // POSIX
  const char* signalName;   // in the POSIX report
  uint32_t exceptionCode;   // Windows: the status, and the exception in the minidump
};

constexpr CrashEnd kFault = {SIGSEGV, "SIGSEGV", kAccessViolation};
constexpr CrashEnd kAbort = {SIGABRT, "SIGABRT", kAbortException};

class CrashTest : public E2eTest {
 protected:
  void SetUp() override {
    SetUpCompileRun();
    WriteSources({"a.tst", "b.tst", "c.tst", "d.tst"});
    rc.WriteFile("work/.keep", "");
    // Sanitizer builds must leave the signals to the program's own handler.
    const std::string ownSignals =
        "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0";
    rc.SetEnv("ASAN_OPTIONS", ownSignals + ":detect_leaks=0");
    rc.SetEnv("UBSAN_OPTIONS", ownSignals);
  }
  std::filesystem::path Work() const { return rc.Root() / "work"; }

  static void ExpectEnd(const CrashEnd& end, const RcResult& result) {
#ifdef _WIN32
    EXPECT_EQ(end.exceptionCode, static_cast<uint32_t>(result.exitCode))
        << std::hex << static_cast<uint32_t>(result.exitCode) << "\n" << result.out << result.err;
#else
    EXPECT_TRUE(result.signaled) << "exit status " << result.exitCode << "\n"
                                 << result.out << result.err;
    EXPECT_EQ(end.signal, result.signal);
#endif
  }
};

TEST_F(CrashTest, CrashLeavesADumpInTheWorkingFolderAndEndsByTheSignal) {
  const struct {
    std::string name;
    std::vector<std::string> options;
    CrashEnd end;
    std::string file;  // the one that crashes
  } cases[] = {
      {"null pointer write on the main thread", {"/test_crash=b.tst"}, kFault, "b.tst"},
      {"null pointer write on a worker", {"/test_crash=c.tst", "/threads=2"}, kFault, "c.tst"},
      {"escaping exception on the main thread", {"/test_throw=b.tst"}, kAbort, "b.tst"},
      {"escaping exception on a worker", {"/test_throw=d.tst", "/threads=2"}, kAbort, "d.tst"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Work() / "vivoz.dmp");
    std::vector<std::string> args = {Src().string(), "/p=PC", "/refresh"};
    Append(args, c.options);

    const RcResult result = rc.Run(args, Work());

    ExpectEnd(c.end, result);
    EXPECT_NE(std::string::npos, result.err.find("Saved dump file to 'vivoz.dmp'")) << result.err;
    EXPECT_FALSE(std::filesystem::exists(rc.BinDir() / "vivoz.dmp"));
    const std::string dump = ReadFile(Work() / "vivoz.dmp");
    ASSERT_FALSE(dump.empty()) << "no vivoz.dmp in the working folder";
#ifdef _WIN32
    // The minidump holds the exception, and the converter among the modules; a fault happened
    // inside the converter itself.
    const Minidump minidump = ParseMinidump(dump);
    ASSERT_TRUE(minidump.valid) << "not a minidump with an exception, " << dump.size() << " bytes";
    EXPECT_EQ(c.end.exceptionCode, minidump.exceptionCode) << std::hex << minidump.exceptionCode;
    bool converterListed = false;
    for (const MinidumpModule& module : minidump.modules) {
      converterListed = converterListed ||
                        module.path.find("ZurozidoVavidareTestA.dll") != std::string::npos;
    }
    EXPECT_TRUE(converterListed);
    if (c.end.exceptionCode == kAccessViolation) {
      EXPECT_EQ("ZurozidoVavidareTestA.dll", minidump.ModuleAt(minidump.exceptionAddress));
    }
#else
    EXPECT_NE(std::string::npos, dump.find(c.end.signalName)) << dump;
    // The backtrace runs through the converter that crashed.
    EXPECT_NE(std::string::npos, dump.find("ZurozidoVavidareTestA.dll")) << dump;
#endif
    // The console names the converter and the file, so the user knows which to leave out; an
    // exception's text is an error in the log too.
    const std::string path = Src().string() + NativePath("/" + c.file);
    EXPECT_NE(std::string::npos,
              result.err.find("Crashed in convertor for tst while converting " + path + "\n"))
        << result.err;
#ifdef _WIN32
    // The minidump holds the same line as its comment. A Windows plug-in carries a C++ runtime
    // of its own, whose terminate handler is not the host's: no error line for an exception.
    EXPECT_NE(std::string::npos, dump.find("Crashed in convertor for tst while converting " + path));
#else
    const bool thrown = c.end.signal == SIGABRT;
    const std::string escaped = "E: convertor for tst: an exception escaped the convertor while "
                                "converting " + path + " (test converter throws for " + c.file +
                                "); the run ends";
    EXPECT_EQ(thrown ? 1 : 0, CountContaining(Out(result), escaped)) << result.out;
    EXPECT_NE(std::string::npos, dump.find("\nConverter: convertor for tst\nFile: " + path + "\n"))
        << dump;
    EXPECT_EQ(thrown, dump.find("\nCause: exception: test converter throws for " + c.file + "\n") !=
                          std::string::npos)
        << dump;
#endif
    EXPECT_EQ(0, CountContaining(Out(result), "processed"));
    // What was printed before the crash reached the console (a pipe or a file here), the
    // file that crashed included.
    EXPECT_EQ(BannerLines().front(), Out(result).front()) << result.out;
    EXPECT_NE(0, CountContaining(Out(result), "File='")) << result.out;
  }
}

#ifndef _WIN32
TEST_F(CrashTest, APlantedLinkOrFileAtTheReportNameIsReplacedNotWrittenThrough) {
  rc.WriteFile("victim.txt", "precious\n");
  const struct {
    const char* name;
    void (*plant)(const std::filesystem::path& victim, const std::filesystem::path& report);
  } cases[] = {
      {"symbolic link", [](const std::filesystem::path& victim, const std::filesystem::path& report) {
         std::filesystem::create_symlink(victim, report);
       }},
      {"hard link", [](const std::filesystem::path& victim, const std::filesystem::path& report) {
         std::filesystem::create_hard_link(victim, report);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path report = Work() / "vivoz.dmp";
    std::filesystem::remove(report);
    c.plant(rc.Root() / "victim.txt", report);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(report)));

    const RcResult result = rc.Run({Src().string(), "/p=PC", "/test_crash=a.tst"}, Work());

    ExpectEnd(kFault, result);
    EXPECT_NE(std::string::npos, result.err.find("Saved dump file to 'vivoz.dmp'")) << result.err;
    EXPECT_EQ("precious\n", ReadFile(rc.Root() / "victim.txt"));
    EXPECT_FALSE(std::filesystem::is_symlink(report));
    EXPECT_FALSE(ReadFile(report).empty());
    // No temporary report is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(Work())) {
      EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp"))
          << entry.path();
    }
  }
}
#endif

TEST_F(CrashTest, ProcessStillEndsByTheSignalWhenTheDumpCannotBeCreated) {
  std::filesystem::create_directory(Work() / "vivoz.dmp");

  const RcResult result = rc.Run({Src().string(), "/p=PC", "/test_crash=a.tst"}, Work());

  ExpectEnd(kFault, result);
  EXPECT_NE(std::string::npos, result.err.find("Failed to create dump file 'vivoz.dmp'"))
      << result.err;
  EXPECT_TRUE(std::filesystem::is_directory(Work() / "vivoz.dmp"));
}

}  // namespace
