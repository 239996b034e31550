// The crash handler runs in a child process: a copy of this program crashing as asked, in a
// working folder of its own, with or without a stand-in DBGHELP.DLL beside it.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "base/PathText.h"
#include "system/Clock.h"
#include "system/Console.h"
#include "system/Cores.h"
#include "system/DynamicLibrary.h"
#include "system/Executable.h"
#include "system/NativeFiles.h"
#include "TempFolder.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::string content;
  sys::native::ReadWholeFile(path, content);
  return content;
}

constexpr uint32_t kAccessViolation = 0xC0000005u;

class CrashHandlerTest : public ::testing::Test {
 protected:
  // A copy of this program in bin\, started in work\, so the dump's place tells which folder
  // the handler wrote to.
  void SetUp() override {
    root.MakeFolder("bin");
    root.MakeFolder("work");
    std::filesystem::copy_file(sys::ExecutablePath(), Program());
  }
  std::string Program() const { return root.Path("bin\\system_tests.exe"); }
  void AddDebugHelp(const std::string& fake) const {
    std::filesystem::copy_file(std::filesystem::path(RC_FAKE_DBGHELP_DIR) / (fake + ".dll"),
                               root.Path("bin\\DBGHELP.DLL"));
  }
  ChildResult Crash(const std::string& how, const std::string& name = "vivoz") const {
    ChildResult result = RunChild(Program(), {"--crash-child", how, name}, root.Path("work"));
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    return result;
  }
  std::string Dump(const std::string& name = "vivoz.dmp") const {
    return ReadFile(root.Path("work\\" + name));
  }
  TempFolder root;
};

bool IsMinidump(const std::string& content) { return content.rfind("MDMP", 0) == 0; }

}  // namespace

TEST_F(CrashHandlerTest, FaultWritesAMinidumpInTheWorkingFolderAndEndsTheProcess) {
  const ChildResult result = Crash("fault");
  EXPECT_EQ(result.exitCode, kAccessViolation);
  EXPECT_NE(result.err.find("Saved dump file to 'vivoz.dmp'"), std::string::npos) << result.err;
  EXPECT_TRUE(IsMinidump(Dump()));
  EXPECT_FALSE(std::filesystem::exists(root.Path("bin\\vivoz.dmp")));
}

TEST_F(CrashHandlerTest, EveryKindOfCrashGetsItsDump) {
  for (const char* how : {"overflow", "throw", "throw-on-thread", "abort"}) {
    SCOPED_TRACE(how);
    std::filesystem::remove(root.Path("work\\vivoz.dmp"));
    const ChildResult result = Crash(how);
    EXPECT_NE(result.exitCode, 0u);
    EXPECT_NE(result.err.find("Saved dump file to 'vivoz.dmp'"), std::string::npos) << result.err;
    EXPECT_TRUE(IsMinidump(Dump()));
  }
}

TEST_F(CrashHandlerTest, ACaughtExceptionIsNoCrash) {
  const ChildResult result = Crash("caught");
  EXPECT_EQ(result.exitCode, 7u);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(std::filesystem::exists(root.Path("work\\vivoz.dmp")));
}

TEST_F(CrashHandlerTest, NamesOfTheDump) {
  Crash("fault", "-");
  EXPECT_TRUE(IsMinidump(Dump("Application.dmp")));

  const std::string exact(127, 'n');
  const ChildResult fits = Crash("fault", exact);
  EXPECT_NE(fits.err.find("Saved dump file to '" + exact + ".dmp'"), std::string::npos);
  EXPECT_TRUE(IsMinidump(Dump(exact + ".dmp")));

  const ChildResult cut = Crash("fault", std::string(127, 'l') + "cut");
  EXPECT_NE(cut.err.find("Saved dump file to '" + std::string(127, 'l') + ".dmp'"),
            std::string::npos);
  EXPECT_TRUE(IsMinidump(Dump(std::string(127, 'l') + ".dmp")));
}

TEST_F(CrashHandlerTest, AnOldDumpIsReplaced) {
  root.Write("work\\vivoz.dmp", std::string(5000000, 'x'));
  Crash("fault");
  const std::string dump = Dump();
  EXPECT_TRUE(IsMinidump(dump));
  EXPECT_EQ(dump.find("xxxxxxxx"), std::string::npos);
}

TEST_F(CrashHandlerTest, ADumpThatCannotBeCreatedIsReported) {
  root.MakeFolder("work\\vivoz.dmp");
  const ChildResult result = Crash("fault");
  EXPECT_NE(result.err.find("Failed to create dump file 'vivoz.dmp' (error 5)"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.exitCode, 0u);
}

TEST_F(CrashHandlerTest, TheLibraryBesideTheExecutableIsTheOneUsed) {
  AddDebugHelp("FakeDbgHelpWrites");
  const ChildResult result = Crash("fault");
  EXPECT_EQ(result.exitCode, kAccessViolation);
  EXPECT_NE(result.err.find("Saved dump file to 'vivoz.dmp'"), std::string::npos) << result.err;
  EXPECT_TRUE(Dump() == "FAKE DUMP") << "not the stand-in's dump";
}

TEST_F(CrashHandlerTest, AFailingDumpWriterIsReportedWithItsError) {
  AddDebugHelp("FakeDbgHelpFails");
  const ChildResult result = Crash("fault");
  EXPECT_NE(result.err.find("Failed to save dump file to 'vivoz.dmp' (error 1234)"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.exitCode, 0u);
  EXPECT_TRUE(Dump().empty()) << "a dump of " << Dump().size() << " bytes";
}

TEST_F(CrashHandlerTest, ALibraryWithoutTheDumpWriterMeansNoDump) {
  AddDebugHelp("FakeDbgHelpLacks");
  const ChildResult result = Crash("fault");
  EXPECT_EQ(result.err.find("dump file"), std::string::npos) << result.err;
  EXPECT_NE(result.exitCode, 0u);
  EXPECT_FALSE(std::filesystem::exists(root.Path("work\\vivoz.dmp")));
}

#endif
