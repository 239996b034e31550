// A converter that crashes: the process leaves vivoz.dmp in its working folder and ends by the
// signal that killed it.
#include <csignal>

#include "E2eTest.h"

namespace {

class CrashTest : public E2eTest {
 protected:
  void SetUp() override {
    SetUpCompileRun();
    WriteSources({"a.tst", "b.tst", "c.tst", "d.tst"});
    rc.WriteFile("work/.keep", "");
    // Sanitizer builds must leave the signals to the program's own handler.
    rc.SetEnv("ASAN_OPTIONS",
              "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:detect_leaks=0");
    rc.SetEnv("UBSAN_OPTIONS", "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0");
  }
  std::filesystem::path Work() const { return rc.Root() / "work"; }
};

TEST_F(CrashTest, CrashLeavesADumpInTheWorkingFolderAndEndsByTheSignal) {
  const struct {
    std::string name;
    std::vector<std::string> options;
    int signal;
    std::string signalName;
  } cases[] = {
      {"null pointer write on the main thread", {"/test_crash=b.tst"}, SIGSEGV, "SIGSEGV"},
      {"null pointer write on a worker", {"/test_crash=c.tst", "/threads=2"}, SIGSEGV, "SIGSEGV"},
      {"escaping exception on the main thread", {"/test_throw=b.tst"}, SIGABRT, "SIGABRT"},
      {"escaping exception on a worker", {"/test_throw=d.tst", "/threads=2"}, SIGABRT, "SIGABRT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Work() / "vivoz.dmp");
    std::vector<std::string> args = {Src().string(), "/p=PC", "/refresh"};
    Append(args, c.options);

    const RcResult result = rc.Run(args, Work());

    EXPECT_TRUE(result.signaled) << "exit status " << result.exitCode << "\n" << result.out << result.err;
    EXPECT_EQ(c.signal, result.signal);
    EXPECT_FALSE(std::filesystem::exists(rc.BinDir() / "vivoz.dmp"));
    const std::string dump = ReadFile(Work() / "vivoz.dmp");
    ASSERT_FALSE(dump.empty()) << "no vivoz.dmp in the working folder";
    EXPECT_NE(std::string::npos, dump.find(c.signalName)) << dump;
    // The backtrace runs through the converter that crashed.
    EXPECT_NE(std::string::npos, dump.find("ZurozidoVavidareTestA.dll")) << dump;
    EXPECT_EQ(0, CountContaining(Out(result), "processed"));
  }
}

TEST_F(CrashTest, ProcessStillEndsByTheSignalWhenTheDumpCannotBeCreated) {
  std::filesystem::create_directory(Work() / "vivoz.dmp");

  const RcResult result = rc.Run({Src().string(), "/p=PC", "/test_crash=a.tst"}, Work());

  EXPECT_TRUE(result.signaled) << "exit status " << result.exitCode << "\n" << result.out << result.err;
  EXPECT_EQ(SIGSEGV, result.signal);
  EXPECT_TRUE(std::filesystem::is_directory(Work() / "vivoz.dmp"));
}

}  // namespace
